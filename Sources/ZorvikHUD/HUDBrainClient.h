// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUDBrainLink.h"
#include "ZorvikKit/Clock.h"

#include <memory>
#include <mutex>

class BridgeNetwork;

// The HUD's requests over the brain client's own loopback transport: each request is sent once, never
// through a proxy, never redirected, so the bearer credential reaches only the brain. One transport per port
// and credential; a change of either starts a new one (requests still under way on the old one then end
// without a body). Answers arrive on the transport's thread.
class HUDBrainClient final : public HUDBrainLink {
public:
    explicit HUDBrainClient(Clock& clock = Clock::system());
    ~HUDBrainClient() override;

    void send(int port, Request request, Done done) override;

    // A credential that could break out of its header line is not sent.
    static bool isSendableAuthorization(const QByteArray& value);

private:
    Clock& clock;
    std::mutex lock;
    std::shared_ptr<BridgeNetwork> network;
    int networkPort = 0;
    QByteArray networkAuthorization;
};
