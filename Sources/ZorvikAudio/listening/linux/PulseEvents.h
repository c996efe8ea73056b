// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <functional>
#include <memory>

// Watches the audio server for the changes that matter to a microphone: an input source appearing or going
// away, another source becoming the default, and the server itself coming (back) after it was not there; while
// it is not there it is looked for every two seconds. (Qt 6.4 updates its device list but neither signals the
// change nor reports a capture stream whose source vanished.) `changed` is called on the server connection's
// own thread.
class PulseEvents {
public:
    explicit PulseEvents(std::function<void()> changed);
    ~PulseEvents();
    PulseEvents(const PulseEvents&) = delete;
    PulseEvents& operator=(const PulseEvents&) = delete;

    // Whether the server connection is up (for tests).
    bool isConnected() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
