// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QFuture>

// What the user (or the machine) allows the voice object to use. Requests answer through futures so that no
// caller ever waits on them; they answer at once when the matter is already decided.
class Permissions {
public:
    // Values as the wake phrase logs them ("3=authorized").
    enum class SpeechAuthorization { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };
    enum class InputMonitoringAccess { granted, denied, unknown };

    virtual ~Permissions() = default;

    // Microphone and speech recognition, asked at the start of every listening turn and of the wake phrase.
    virtual QFuture<SpeechAuthorization> requestSpeechAuthorization() = 0;
    virtual QFuture<bool> requestRecordPermission() = 0;

    // For the keyboard shortcuts. These answer from what is already known and never block.
    virtual bool isAccessibilityTrusted() const = 0;
    virtual InputMonitoringAccess inputMonitoringAccess() const = 0;
    // Asks for access to global key events; the answer shows in later checks.
    virtual void requestInputMonitoring() = 0;
};
