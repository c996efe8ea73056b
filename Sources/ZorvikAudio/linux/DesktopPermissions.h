#pragma once

#include "ZorvikAudio/Permissions.h"
#include "ZorvikAudio/linux/SphinxModel.h"

#include <optional>

// Permissions on a Linux desktop, where nobody grants the microphone or speech recognition: they count as
// granted when there is something to use. Recording needs an input device; speech recognition needs the
// recogniser's model. Both are checked on a worker thread at each request.
class DesktopPermissions final : public Permissions {
public:
    explicit DesktopPermissions(std::optional<SphinxModel> model);

    QFuture<SpeechAuthorization> requestSpeechAuthorization() override;
    QFuture<bool> requestRecordPermission() override;

    // The keyboard-shortcut back end answers these from the X server once it lands; until then they answer
    // conservatively: not trusted, access unknown, and a request does nothing.
    bool isAccessibilityTrusted() const override;
    InputMonitoringAccess inputMonitoringAccess() const override;
    void requestInputMonitoring() override;

private:
    std::optional<SphinxModel> model;
};
