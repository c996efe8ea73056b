// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/HotkeyDiagnostics.h"
#include "ZorvikAudio/shortcuts/KeyTap.h"
#include "ZorvikAudio/shortcuts/ModifierFlags.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikKit/SerialQueue.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Watches one keyboard shortcut system-wide through a listen-only key tap and reports when it goes down and
// when it comes up, whichever application is in front, plus "activity" (the tap hears keys at all) at most
// once a second. Every callback runs on the monitor's own serial queue, never on the tap's thread.
//
// Monitors are shared (create() hands out a shared pointer) because the tap's deliveries keep the monitor
// alive for the length of each delivery.
class PushToTalkMonitor : public std::enable_shared_from_this<PushToTalkMonitor> {
public:
    struct Shortcut {
        // Only the device-independent bits take part in matching.
        quint64 modifiers = ModifierFlags::control | ModifierFlags::option;
        // Absent for a modifier-only shortcut.
        std::optional<quint16> keyCode;

        bool operator==(const Shortcut&) const = default;
    };

    // What the failure lines tell about the two permissions at the moment of the failure.
    struct Access {
        bool accessibilityTrusted = false;
        QString inputMonitoring = QStringLiteral("unknown"); // "granted", "denied" or "unknown"
    };
    using AccessProbe = std::function<Access()>;
    using Callback = std::function<void()>;

    static std::shared_ptr<PushToTalkMonitor> create(
        Shortcut shortcut, KeyTapFactory taps, AccessProbe access, Clock& clock = Clock::system());
    ~PushToTalkMonitor();
    PushToTalkMonitor(const PushToTalkMonitor&) = delete;
    PushToTalkMonitor& operator=(const PushToTalkMonitor&) = delete;

    const Shortcut& shortcut() const { return watched; }

    Callback onPressed() const;
    void setOnPressed(Callback callback);
    Callback onReleased() const;
    void setOnReleased(Callback callback);
    Callback onActivity() const;
    void setOnActivity(Callback callback);

    bool isPressed() const;
    bool isRunning() const;

    // Creates and starts the tap; true when the monitor runs afterwards (also when it already did).
    bool start();
    // Stops the tap; a shortcut that was down is reported released.
    void stop();

    HotkeyDiagnostics::TapState diagnostics(
        const std::optional<QString>& glyphs, const std::optional<QString>& spec) const;

private:
    PushToTalkMonitor(Shortcut shortcut, KeyTapFactory taps, AccessProbe access, Clock& clock);

    void handle(quint64 generation, const KeyTap::Event& event);
    void notify(const Callback& callback);

    const Shortcut watched;
    const KeyTapFactory makeTap;
    const AccessProbe access;
    Clock& clock;

    // Serialises start() and stop(); never taken by the tap's deliveries.
    std::mutex lifecycle;

    mutable std::mutex lock;
    std::shared_ptr<KeyTap> tap;
    quint64 tapGeneration = 0;
    bool pressed = false;
    Callback _onPressed;
    Callback _onReleased;
    bool _tapCreated = false;
    qint64 _eventsSeen = 0;
    qint64 _presses = 0;
    qint64 _releases = 0;
    std::optional<Clock::TimePoint> _lastEventAt;
    Callback _onActivity;
    std::optional<Clock::TimePoint> _lastActivityNotify;

    SerialQueue notifyQueue;
};
