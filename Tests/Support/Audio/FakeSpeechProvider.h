// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The brain's speech request as a test drives it: every text asked for is recorded, and its answer comes only
// when the test gives one. Safe to use from any thread.
class FakeSpeechProvider {
public:
    using Answer = QFuture<std::optional<QByteArray>>;

    // The provider callback, for the voice under test; it keeps this object alive.
    static std::function<Answer(const QString&)> callback(const std::shared_ptr<FakeSpeechProvider>& provider);

    Answer request(const QString& text);

    QStringList requested() const;
    int count() const;
    // Answers request `index` (in asking order) with audio bytes, with nothing, with a failure, or cancels it.
    void answer(int index, std::optional<QByteArray> audio);
    void fail(int index);
    void cancel(int index);
    // Whether the voice cancelled request `index`.
    bool wasCancelled(int index) const;

private:
    std::shared_ptr<QPromise<std::optional<QByteArray>>> promise(int index) const;

    mutable std::mutex lock;
    QStringList texts;
    std::vector<std::shared_ptr<QPromise<std::optional<QByteArray>>>> promises;
};
