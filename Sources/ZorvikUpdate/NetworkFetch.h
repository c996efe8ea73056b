#pragma once

#include "ZorvikKit/Clock.h"
#include "ZorvikKit/SerialQueue.h"
#include "ZorvikUpdate/Appcast.h"

#include <QByteArray>
#include <QFuture>
#include <QUrl>

#include <chrono>
#include <optional>

// Reads one address on a network thread of its own: one GET with no proxy, no cached copy and no redirects
// followed, a deadline for the whole answer and a cap on the body. Only addresses that update checks may
// use are read.
class NetworkFetch {
public:
    static constexpr std::chrono::seconds timeout {15};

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
