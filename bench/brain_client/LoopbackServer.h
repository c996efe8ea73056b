// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// A deliberately minimal HTTP/1.1 server on 127.0.0.1 for the benchmark: keep-alive, a fixed answer per path,
// one thread per connection. It answers fast so that the figures measure the clients, not the server.
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();

    uint16_t port() const { return listeningPort; }

private:
    void acceptLoop();
    static void serve(int connection);

    int listener = -1;
    uint16_t listeningPort = 0;
    std::atomic<bool> stopping {false};
    std::thread acceptor;
    std::vector<std::thread> connections;
};
