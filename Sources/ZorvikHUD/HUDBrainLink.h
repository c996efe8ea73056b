// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// How the native panel reaches the brain's HUD endpoints on 127.0.0.1. Only the answer's body counts, never
// its status; a request that gets no answer (no listener, timeout, dropped) gives no body.
class HUDBrainLink {
public:
    struct Request {
        QByteArray method; // "GET" or "POST"
        QString path; // without the leading slash: "layout", "cards", "cards/decision"
        std::optional<QByteArray> body; // JSON
        std::chrono::milliseconds timeout; // the longest wait without hearing anything
        QByteArray authorization; // the whole header value ("Bearer …"); empty: no header
    };
    // Called exactly once per request, on whatever thread the link answers on (not the caller's).
    using Done = std::function<void(std::optional<QByteArray> body)>;

    virtual ~HUDBrainLink() = default;
    virtual void send(int port, Request request, Done done) = 0;
};
