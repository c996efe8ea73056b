// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/Permissions.h"
#include "ZorvikAudio/recognition/linux/SphinxModel.h"

#include <atomic>
#include <optional>

// Permissions on a Linux desktop, where nobody grants the microphone or speech recognition: they count as
// granted when there is something to use. Recording needs an input device; speech recognition needs the
// recogniser's model. Both are checked on a worker thread at each request.
class DesktopPermissions final : public Permissions {
public:
    explicit DesktopPermissions(std::optional<SphinxModel> model);

    QFuture<SpeechAuthorization> requestSpeechAuthorization() override;
    QFuture<bool> requestRecordPermission() override;

    // Global keys need an X11 session (not Wayland, where XWayland never hears native windows' keys): that is
    // what "trusted" answers. Recording them needs the X server's RECORD extension: that is the monitoring
    // access. There is nothing to ask for, so a request does nothing.
    bool isAccessibilityTrusted() const override;
    InputMonitoringAccess inputMonitoringAccess() const override;
    void requestInputMonitoring() override;

private:
    bool canRecordKeys() const;

    std::optional<SphinxModel> model;
    // Once reachable, the X server stays so for the life of the process (a GUI application ends with it).
    mutable std::atomic<bool> keysRecordable {false};
    mutable std::atomic<bool> x11Reachable {false};
};
