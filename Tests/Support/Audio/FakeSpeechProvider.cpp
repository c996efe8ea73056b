// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeSpeechProvider.h"

#include <QException>

// Hands out a future for each text and keeps the matching promise, so that the test can settle
// requests by index, in arrival order. Texts and promises grow together under one lock, which
// makes an index valid for both. Settling takes the promise under the lock but completes it with
// the lock released, so a continuation may ask for more speech without a deadlock.
std::function<FakeSpeechProvider::Answer(const QString&)> FakeSpeechProvider::callback(
    const std::shared_ptr<FakeSpeechProvider>& provider)
{
    return [provider](const QString& text) { return provider->request(text); };
}

FakeSpeechProvider::Answer FakeSpeechProvider::request(const QString& text)
{
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    std::lock_guard guard(lock);
    texts.append(text);
    promises.push_back(promise);
    return promise->future();
}

QStringList FakeSpeechProvider::requested() const
{
    std::lock_guard guard(lock);
    return texts;
}

int FakeSpeechProvider::count() const
{
    std::lock_guard guard(lock);
    return int(texts.size());
}

std::shared_ptr<QPromise<std::optional<QByteArray>>> FakeSpeechProvider::promise(int index) const
{
    std::lock_guard guard(lock);
    // An index out of range gives null, which makes answer, fail and cancel do nothing and
    // wasCancelled return false.
    return index >= 0 && size_t(index) < promises.size() ? promises[size_t(index)] : nullptr;
}

void FakeSpeechProvider::answer(int index, std::optional<QByteArray> audio)
{
    if (auto p = promise(index)) {
        p->addResult(std::move(audio));
        p->finish();
    }
}

void FakeSpeechProvider::fail(int index)
{
    if (auto p = promise(index)) {
        p->setException(QException());
        p->finish();
    }
}

void FakeSpeechProvider::cancel(int index)
{
    if (auto p = promise(index)) {
        // Cancelling alone does not finish the future; the finish() after it does.
        p->future().cancel();
        p->finish();
    }
}

bool FakeSpeechProvider::wasCancelled(int index) const
{
    auto p = promise(index);
    return p && p->isCanceled();
}
