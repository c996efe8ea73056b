// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/Permissions.h"

#include <atomic>

// Answers every request at once with the scripted value and counts the requests.
class FakePermissions final : public Permissions {
public:
    // Atomic, so a test can change the script while another thread asks; futures already returned
    // keep the value they were made with.
    std::atomic<SpeechAuthorization> speech {SpeechAuthorization::authorized};
    std::atomic<bool> record {true};
    std::atomic<bool> accessibilityTrusted {false};
    std::atomic<InputMonitoringAccess> inputMonitoring {InputMonitoringAccess::unknown};
    std::atomic<int> speechRequests {0};
    std::atomic<int> recordRequests {0};
    std::atomic<int> inputMonitoringRequests {0};

    QFuture<SpeechAuthorization> requestSpeechAuthorization() override;
    QFuture<bool> requestRecordPermission() override;
    bool isAccessibilityTrusted() const override { return accessibilityTrusted; }
    InputMonitoringAccess inputMonitoringAccess() const override { return inputMonitoring; }
    // Counting is all it does: inputMonitoring keeps its value, so a test that wants access to
    // change after the request must set it.
    void requestInputMonitoring() override { ++inputMonitoringRequests; }
};
