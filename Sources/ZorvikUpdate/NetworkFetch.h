// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"
#include "ZorvikKit/SerialQueue.h"
#include "ZorvikUpdate/Appcast.h"

#include <QByteArray>
#include <QFuture>
#include <QUrl>

#include <chrono>
#include <optional>

// Reads one address on a network thread of its own: one GET with no cached copy, through the system's proxy
// for addresses not on this computer, following at most `maximumRedirects` redirects and only to addresses
// update checks may use; a read that hears nothing for `timeout` is abandoned, and the body is capped. Only
// addresses that update checks may use are read.
class NetworkFetch {
public:
    // The longest wait without any progress (an answer's head, part of its body, a redirect).
    static constexpr std::chrono::seconds timeout {15};
    static constexpr int maximumRedirects = 5;

    explicit NetworkFetch(Clock& clock = Clock::system(), qsizetype maximumBody = Appcast::maximumSize);
    ~NetworkFetch();
    NetworkFetch(const NetworkFetch&) = delete;
    NetworkFetch& operator=(const NetworkFetch&) = delete;

    // The body of an answer with a status from 200 to 299 (possibly empty); nothing when the read fails,
    // with a log line saying why. Callable from any thread; the future never ends cancelled.
    QFuture<std::optional<QByteArray>> get(const QUrl& url);

private:
    class Worker;

    SerialQueue queue;
    Worker* worker; // lives on the queue's thread
};
