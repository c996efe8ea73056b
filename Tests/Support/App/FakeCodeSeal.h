// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/CodeSeal.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// A code seal whose checks wait until the test decides their verdict, like a slow signature check.
class FakeCodeSeal final : public CodeSeal {
public:
    explicit FakeCodeSeal(bool signedDistribution = true, std::optional<Verdict> verdict = std::nullopt);

    // Answers every waiting and later check with `verdict`.
    void decide(Verdict verdict);

    bool isSignedDistribution() const override { return signedDistribution; }
    // Waits for `decide` (a check left undecided gives up after 30 s with a failure, so that a broken test
    // cannot hang the thread pool at exit).
    Verdict checkValidity(const QString& bundlePath) const override;

    QStringList checkedPaths() const;
    // The threads the checks ran on.
    std::vector<std::thread::id> checkThreads() const;

private:
    const bool signedDistribution;
    mutable std::mutex lock;
    mutable std::condition_variable decided;
    std::optional<Verdict> verdict;
    mutable QStringList paths;
    mutable std::vector<std::thread::id> threads;
};
