// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QFuture>
#include <QPromise>

#include <memory>
#include <optional>
#include <utility>

// Calls `done` exactly once when `future` has finished: with its result, or with nothing when it was
// cancelled, failed or finished without a result. Runs on the thread that finishes the future, or at once
// when it already has.
template<typename T, typename Done> void whenFinished(QFuture<T> future, Done done)
{
    auto shared = std::make_shared<Done>(std::move(done));
    future
        .then(QtFuture::Launch::Sync,
            [shared](QFuture<T> finished) {
                std::optional<T> value;
                try {
                    if (finished.resultCount() > 0)
                        value = finished.result();
                } catch (...) {
                    // A failed provider counts as no answer.
                }
                (*shared)(std::move(value));
            })
        .onCanceled([shared] { (*shared)(std::optional<T>()); });
}

// A future that always yields a value: the result of `future`, or `fallback` when it yields none. Safe to
// await where an empty future would have nothing to give.
template<typename T> QFuture<T> withFallback(QFuture<T> future, T fallback)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> settled = promise->future();
    whenFinished(std::move(future), [promise, fallback = std::move(fallback)](std::optional<T> value) {
        promise->addResult(value ? std::move(*value) : fallback);
        promise->finish();
    });
    return settled;
}
