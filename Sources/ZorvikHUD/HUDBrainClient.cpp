// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/HUDBrainClient.h"

#include "ZorvikBridge/BridgeNetwork.h"
#include "ZorvikHUD/HUDBrainTrust.h"

#include <QUrl>

// Sends the HUD's requests to the brain over a cached loopback transport. A send checks the port
// and the trust gate, picks or rebuilds the transport under the lock, then hands the request over
// outside it and passes on just the answer's body.
HUDBrainClient::HUDBrainClient(Clock& clock)
    : clock(clock)
{
}

HUDBrainClient::~HUDBrainClient() = default;

bool HUDBrainClient::isSendableAuthorization(const QByteArray& value)
{
    for (const char c : value) {
        // Holds whether char is signed or not: byte 0xE9 reads as -23 or 233, and either fails one
        // bound. CR and LF fail the first.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

void HUDBrainClient::send(int port, Request request, Done done)
{
    if (port < 1 || port > 65535 || !HUDBrainTrust::granted()) {
        done(std::nullopt);
        return;
    }
    // With a refused credential the request still goes out, but without the header.
    const QByteArray authorization
        = isSendableAuthorization(request.authorization) ? request.authorization : QByteArray();
    std::shared_ptr<BridgeNetwork> transport;
    std::shared_ptr<BridgeNetwork> retired;
    {
        std::lock_guard guard(lock);
        if (!network || networkPort != port || networkAuthorization != authorization) {
            retired = std::move(network);
            network = std::make_shared<BridgeNetwork>(
                QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), authorization, clock);
            networkPort = port;
            networkAuthorization = authorization;
        }
        transport = network;
    }
    // Let go after the lock is released, so that tearing down the old transport, if this was its
    // last reference, does not hold up other senders.
    retired.reset();

    BridgeNetwork::Call call;
    call.method = request.method;
    call.path = request.path;
    call.body = std::move(request.body);
    if (call.body)
        call.contentType = "application/json";
    call.timeout = request.timeout;
    transport->send(std::move(call), [done = std::move(done)](BrainAnswer answer) {
        if (!answer.arrived()) {
            done(std::nullopt);
            return;
        }
        done(std::move(answer.body));
    });
}
