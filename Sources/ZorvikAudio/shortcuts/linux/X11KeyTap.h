// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/KeyTap.h"
#include "ZorvikKit/Clock.h"

#include <memory>

// The key tap of an X11 desktop: the RECORD extension, on two connections of its own (one to control the
// recording context, one that carries the recorded key events), read on the main loop through a socket
// notifier. RECORD only listens, so no application ever loses a key to it.
class X11KeyTap final : public KeyTap {
public:
    // A tap on the display that DISPLAY names; nothing when there is no X server or it cannot record.
    static std::unique_ptr<X11KeyTap> create(Clock& clock = Clock::system());
    static KeyTapFactory factory(Clock& clock = Clock::system());
    // Whether an X server that can record keys is reachable.
    static bool isAvailable();
    // Whether an X server answers at all, RECORD or not.
    static bool serverReachable();

    ~X11KeyTap() override;

    StartResult start(Handler handler) override;
    void stop() override;
    bool isEnabled() const override;
    void reenable() override;

    struct Session;

private:
    explicit X11KeyTap(std::shared_ptr<Session> session);

    std::shared_ptr<Session> session;
};
