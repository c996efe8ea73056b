// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/PushToTalkMonitor.h"

#include "ZorvikAudio/AudioLog.h"
#include "ZorvikKit/Log.h"

namespace {

// Turns the raw events of a key tap into press, release and activity callbacks for one shortcut.
// start() makes a tap and ties its deliveries to a generation number; handle() drops events of any
// other generation, updates the pressed state and counters, and queues the callbacks. Two mutexes
// split the work: `lifecycle` keeps start() and stop() apart, while `lock` guards the state shared
// with deliveries and is released before any call into the tap or the notify queue. Where both are
// needed, `lifecycle` is taken first.
constexpr auto activityInterval = std::chrono::seconds(1);

} // namespace

std::shared_ptr<PushToTalkMonitor> PushToTalkMonitor::create(
    Shortcut shortcut, KeyTapFactory taps, AccessProbe access, Clock& clock)
{
    return std::shared_ptr<PushToTalkMonitor>(
        new PushToTalkMonitor(shortcut, std::move(taps), std::move(access), clock));
}

PushToTalkMonitor::PushToTalkMonitor(Shortcut shortcut, KeyTapFactory taps, AccessProbe access, Clock& clock)
    : watched(shortcut)
    , makeTap(std::move(taps))
    , access(std::move(access))
    , clock(clock)
    , notifyQueue(QStringLiteral("com.zorvik.pushtotalk.events"), clock)
{
}

PushToTalkMonitor::~PushToTalkMonitor()
{
    stop();
}

PushToTalkMonitor::Callback PushToTalkMonitor::onPressed() const
{
    std::lock_guard guard(lock);
    return _onPressed;
}

void PushToTalkMonitor::setOnPressed(Callback callback)
{
    std::lock_guard guard(lock);
    _onPressed = std::move(callback);
}

PushToTalkMonitor::Callback PushToTalkMonitor::onReleased() const
{
    std::lock_guard guard(lock);
    return _onReleased;
}

void PushToTalkMonitor::setOnReleased(Callback callback)
{
    std::lock_guard guard(lock);
    _onReleased = std::move(callback);
}

PushToTalkMonitor::Callback PushToTalkMonitor::onActivity() const
{
    std::lock_guard guard(lock);
    return _onActivity;
}

void PushToTalkMonitor::setOnActivity(Callback callback)
{
    std::lock_guard guard(lock);
    _onActivity = std::move(callback);
}

bool PushToTalkMonitor::isPressed() const
{
    std::lock_guard guard(lock);
    return pressed;
}

bool PushToTalkMonitor::isRunning() const
{
    std::lock_guard guard(lock);
    // Set only after a successful start and cleared by stop(), so a tap that has reported
    // tapDisabled still counts as running.
    return tap != nullptr;
}

bool PushToTalkMonitor::start()
{
    std::lock_guard serial(lifecycle);
    quint64 generation;
    {
        std::lock_guard guard(lock);
        if (tap)
            return true;
        _tapCreated = false;
        // A new number for each attempt, so a delivery left over from a failed or stopped tap
        // can't pass for one of the new tap.
        generation = ++tapGeneration;
    }

    std::shared_ptr<KeyTap> created = makeTap ? makeTap() : nullptr;
    if (!created) {
        const Access now = access ? access() : Access {};
        Log::write(QStringLiteral("[ZorvikAudio] push-to-talk: couldn't open the X11 key recorder (X server "
                                  "reachable: %1) — keyboard shortcuts need an X11 session (not Wayland) with the "
                                  "RECORD extension")
                       .arg(AudioLog::flag(now.accessibilityTrusted)));
        return false;
    }
    {
        std::lock_guard guard(lock);
        _tapCreated = true;
    }

    // The delivery holds the monitor for its own length only; a tap never keeps its monitor alive.
    std::weak_ptr<PushToTalkMonitor> weak = weak_from_this();
    Q_ASSERT(!weak.expired());
    // Called without `lock`, because handle() takes it and the mutex is not recursive. Events that
    // arrive before `tap` is set below are dropped by handle().
    const auto result = created->start([weak, generation](const KeyTap::Event& event) {
        if (auto self = weak.lock())
            self->handle(generation, event);
    });
    switch (result) {
    case KeyTap::StartResult::noSource:
        Log::write(QStringLiteral("[ZorvikAudio] push-to-talk: couldn't create the event tap run loop source"));
        return false;
    case KeyTap::StartResult::notEnabled: {
        created->stop();
        const Access now = access ? access() : Access {};
        Log::write(QStringLiteral("[ZorvikAudio] push-to-talk: the X server refused to record keys (X server "
                                  "reachable: %1, RECORD: %2) — ")
                       .arg(AudioLog::flag(now.accessibilityTrusted), now.inputMonitoring)
            + QStringLiteral("the X server needs its RECORD extension turned on; retrying."));
        return false;
    }
    case KeyTap::StartResult::running:
        break;
    }
    std::lock_guard guard(lock);
    tap = std::move(created);
    return true;
}

void PushToTalkMonitor::stop()
{
    std::lock_guard serial(lifecycle);
    std::shared_ptr<KeyTap> stopping;
    Callback release;
    {
        std::lock_guard guard(lock);
        // Taken out under `lock` but stopped after it is released, so a delivery that is waiting
        // for the lock can finish. Clearing `tap` and raising the generation make that delivery
        // return without effect.
        stopping = std::move(tap);
        tap = nullptr;
        ++tapGeneration;
        // Copied while the state is still known; clearing `pressed` in the same locked block means
        // the release is reported once, either here or by handle().
        if (pressed)
            release = _onReleased;
        pressed = false;
    }
    if (stopping)
        stopping->stop();
    // Stopping never leaves the owner with a press that is not followed by a release.
    notify(release);
}

void PushToTalkMonitor::handle(quint64 generation, const KeyTap::Event& event)
{
    using Type = KeyTap::EventType;
    if (event.type == Type::tapDisabled) {
        std::shared_ptr<KeyTap> current;
        {
            std::lock_guard guard(lock);
            // The shared copy keeps the tap alive through reenable(), even if stop() runs
            // meanwhile. reenable() is called without `lock` because it may deliver key releases
            // straight back into handle().
            if (generation == tapGeneration)
                current = tap;
        }
        if (current)
            current->reenable();
        return;
    }

    Callback edge;
    Callback activity;
    {
        std::lock_guard guard(lock);
        // A late delivery from a tap that has since been stopped or replaced.
        if (generation != tapGeneration || !tap)
            return;
        const auto now = clock.now();
        ++_eventsSeen;
        _lastEventAt = now;
        // The first event notifies at once, later ones only when a full second has passed since
        // the last notification: events at 0, 0.4 and 1.1 seconds notify at 0 and 1.1.
        if (!_lastActivityNotify || now - *_lastActivityNotify >= activityInterval) {
            _lastActivityNotify = now;
            activity = _onActivity;
        }

        const quint64 flags = event.flags & ModifierFlags::deviceIndependent;
        // Extra modifiers do no harm. Control and option make 0xC0000; with shift also held the
        // flags are 0xE0000, and masking gives 0xC0000 again, a match. Control alone gives
        // 0x40000, no match.
        const bool allHeld = (flags & watched.modifiers) == watched.modifiers;
        bool press = false;
        bool release = false;
        if (watched.keyCode) {
            const bool ourKey = event.keyCode == *watched.keyCode;
            // The modifiers must already be down when the key goes down; adding them later does
            // not press. The release looks at the key alone, so letting go of a modifier first
            // does not end the press.
            press = event.type == Type::keyDown && ourKey && !pressed && allHeld;
            release = event.type == Type::keyUp && ourKey && pressed;
        } else if (event.type == Type::flagsChanged) {
            // For control and option: control down gives 0x40000 and nothing happens, option down
            // gives 0xC0000 and presses, and letting either go releases. The `pressed` test keeps
            // further modifier changes from repeating an edge.
            press = allHeld && !pressed;
            release = !allHeld && pressed;
        }
        if (press) {
            pressed = true;
            ++_presses;
            edge = _onPressed;
        } else if (release) {
            pressed = false;
            ++_releases;
            edge = _onReleased;
        }
    }
    // One serial queue: an event's press or release always runs before its activity call.
    notify(edge);
    notify(activity);
}

void PushToTalkMonitor::notify(const Callback& callback)
{
    if (callback)
        notifyQueue.async(callback);
}

HotkeyDiagnostics::TapState PushToTalkMonitor::diagnostics(
    const std::optional<QString>& glyphs, const std::optional<QString>& spec) const
{
    std::shared_ptr<KeyTap> current;
    HotkeyDiagnostics::TapState state;
    std::optional<Clock::TimePoint> lastEvent;
    {
        std::lock_guard guard(lock);
        current = tap;
        // Stays true after stop(), until the next start() that makes a new tap attempt clears it.
        state.created = _tapCreated;
        state.events = _eventsSeen;
        state.presses = _presses;
        state.releases = _releases;
        lastEvent = _lastEventAt;
    }
    state.bound = true;
    state.glyphs = glyphs;
    state.spec = spec;
    // Asked outside `lock`, on a shared copy that keeps the tap alive if stop() runs at the same
    // time.
    state.enabled = current && current->isEnabled();
    // Left unset until a first event has been seen; the time carries over from earlier taps of
    // this monitor.
    if (lastEvent)
        state.secondsSinceLastEvent = std::chrono::duration<double>(clock.now() - *lastEvent).count();
    return state;
}
