// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUDBrainLink.h"

#include <QList>

#include <mutex>

// The brain's HUD endpoints as a test scripts them: requests wait until the test answers them, and answers
// arrive on a thread of their own, as the real transport's do.
class FakeHUDBrainLink final : public HUDBrainLink {
public:
    struct Sent {
        int port;
        Request request;
        Done done;
    };

    void send(int port, Request request, Done done) override;

    QList<Sent> sent() const;
    int count(const QString& path) const;
    // Answers the oldest unanswered request to `path` (from another thread); false when there is none.
    bool answer(const QString& path, std::optional<QByteArray> body);

private:
    mutable std::mutex lock;
    QList<Sent> requests;
    QList<bool> answered;
};
