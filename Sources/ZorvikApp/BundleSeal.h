// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/CodeSeal.h"
#include "ZorvikKit/CancelToken.h"
#include "ZorvikKit/Clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Checks, once per launch and in the background, that the application bundle is still what was signed,
// before a brain shipped inside it is run. The verdict is written once and only read afterwards; readers
// never block: they read it as it stands, or await it for a bounded time on their own event loop.
class BundleSeal {
public:
    using Verdict = CodeSeal::Verdict;

    // Submits the check to the global thread pool and returns at once.
    BundleSeal(std::shared_ptr<const CodeSeal> codeSeal, QString bundlePath);

    const QString& bundlePath() const { return path; }

    // The verdict, or nothing while the check runs.
    std::optional<Verdict> verdict() const;

    // Resumes as soon as the verdict has landed (at once when it already has), or after `limit` on `clock`
    // at the latest; yields the verdict as it then stands. Awaited on a thread with an event loop.
    QCoro::Task<std::optional<Verdict>> landed(Clock& clock, Clock::Duration limit) const;

private:
    struct State {
        mutable std::mutex lock;
        std::optional<Verdict> verdict; // guarded by lock
        std::vector<std::function<void()>> waiters; // guarded by lock; woken once, when the verdict lands
    };

    // Cancels `arrived` when the verdict lands; false (and nothing registered) when it already has.
    bool wakeWhenLanded(const CancelToken& arrived) const;

    QString path;
    std::shared_ptr<State> state;
};
