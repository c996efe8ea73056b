// SPDX-License-Identifier: Apache-2.0

// The shortcuts facet of the voice object: the hold-to-talk and start/stop key taps, their arming under the
// retry policy, the fallback for a modifier-only hold shortcut, diagnostics and rebinding.
//
// Key taps are started and stopped with the voice object's lock released: starting one talks to the display
// server, and the audio thread takes that lock for every buffer it delivers.
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/shortcuts/HotkeyDiagnosticsSink.h"
#include "ZorvikKit/DesktopSession.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"

namespace {

// Carries shortcut events from the key taps to the turn handlers and keeps trying to arm those
// taps until they run. installHotkeyIfNeeded() wires the monitors once and makes the first
// attempt; armOnce() starts them, feeds the outcome to the arming policy and schedules the retry
// it asks for. While arming fails, modifier watchers can stand in for the hold tap and end in the
// same holdKeyDown() and holdKeyUp(). rebind() swaps monitors under the lock, and a running
// attempt notices by comparing pointers. State is copied under the lock, then handlers and
// monitors are called without it.
constexpr auto heartbeatSpacing = std::chrono::seconds(1);
// In seconds. A further change within this time replaces the pending attempt, so a burst of
// changes ends in one attempt, 0.4 s after the last.
constexpr double accessibilityReArmDelay = 0.4;

QString accessText(Permissions::InputMonitoringAccess access)
{
    switch (access) {
    case Permissions::InputMonitoringAccess::granted:
        return QStringLiteral("granted");
    case Permissions::InputMonitoringAccess::denied:
        return QStringLiteral("denied");
    case Permissions::InputMonitoringAccess::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::optional<QString> glyphsOf(const std::optional<HotkeyBinding>& binding)
{
    return binding ? std::optional(binding->glyphs()) : std::nullopt;
}

std::optional<QString> specOf(const std::optional<HotkeyBinding>& binding)
{
    return binding ? std::optional(binding->spec()) : std::nullopt;
}

// Further modifiers do not matter: with Ctrl+Alt wanted, Ctrl+Alt+Shift passes and Ctrl alone
// fails.
bool holdsAllModifiers(quint64 flags, quint64 modifiers)
{
    return ((flags & ModifierFlags::deviceIndependent) & modifiers) == modifiers;
}

} // namespace

// A single instance, recognised by its address: in the monitor slots it means that the real
// monitors are still on their way from the main thread.
const std::shared_ptr<FlagsMonitor>& Audio::Placeholder::shared()
{
    static const std::shared_ptr<FlagsMonitor> instance = std::make_shared<Placeholder>();
    return instance;
}

// ── Registration and installation ───────────────────────────────────────────────────────────────────────────

void Audio::onHotkeyStatus(std::function<void(const HotkeyStatus&)> handler)
{
    std::lock_guard guard(lock);
    hotkeyStatusHandler = std::move(handler);
}

// Takes no lock itself, because rebind() calls it with the lock held. The access callback owns a
// copy of the permissions pointer and does not touch the voice object.
std::shared_ptr<PushToTalkMonitor> Audio::makeMonitor(const HotkeyBinding& binding) const
{
    auto access = [permissions = permissions] {
        if (!permissions)
            return PushToTalkMonitor::Access {};
        return PushToTalkMonitor::Access {
            permissions->isAccessibilityTrusted(), accessText(permissions->inputMonitoringAccess())};
    };
    return PushToTalkMonitor::create(binding.shortcut(), keyTaps, access, clock);
}

void Audio::wireHoldMonitor(PushToTalkMonitor& monitor)
{
    // The voice object owns the monitor, so a strong reference in its callbacks would keep both
    // alive for ever. It also means the voice object must already be held by a shared_ptr when
    // this runs.
    std::weak_ptr<Audio> weak = weak_from_this();
    monitor.setOnPressed([weak] {
        if (auto self = weak.lock())
            self->holdKeyDown();
    });
    monitor.setOnReleased([weak] {
        if (auto self = weak.lock())
            self->holdKeyUp();
    });
    monitor.setOnActivity([weak] {
        if (auto self = weak.lock())
            self->heartbeatDiagnostics(QStringLiteral("keys seen"));
    });
}

void Audio::wireToggleMonitor(PushToTalkMonitor& monitor)
{
    std::weak_ptr<Audio> weak = weak_from_this();
    monitor.setOnPressed([weak] {
        if (auto self = weak.lock())
            self->toggleKeyPressed();
    });
}

void Audio::installHotkeyIfNeeded()
{
    std::shared_ptr<PushToTalkMonitor> hold;
    std::shared_ptr<PushToTalkMonitor> startStop;
    {
        std::lock_guard guard(lock);
        // Test and set in one step under the lock, so of several callers only the first wires and
        // arms.
        if (std::exchange(hotkeyInstalled, true))
            return;
        hold = ptt;
        startStop = toggleKey;
    }
    if (hold)
        wireHoldMonitor(*hold);
    if (startStop)
        wireToggleMonitor(*startStop);
    watchAccessibilityGrant();
    attemptArm();
}

// ── Routing of shortcut events ──────────────────────────────────────────────────────────────────────────────

void Audio::pauseShortcuts(bool paused)
{
    // Takes effect from the next press; a hold that is already down still gets its release
    // delivered.
    std::lock_guard guard(lock);
    shortcutsPaused = paused;
}

bool Audio::areShortcutsPaused() const
{
    std::lock_guard guard(lock);
    return shortcutsPaused;
}

void Audio::holdKeyDown()
{
    std::function<void()> handler;
    bool swallowed = false;
    {
        std::lock_guard guard(lock);
        // The decision made at the press also rules its release. If recording ends while the key
        // is still held, the release is swallowed too and no turn ends that never began; if
        // recording starts during a real hold, the release still ends the turn.
        swallowed = holdSwallowed = shortcutsPaused;
        handler = holdDownHandler;
    }
    if (swallowed) {
        Log::write(QStringLiteral("[ZorvikAudio] hold key DOWN ignored — a shortcut is being recorded"));
        return;
    }
    Log::write(QStringLiteral("[ZorvikAudio] hold key DOWN — mic opening"));
    heartbeatDiagnostics(QStringLiteral("hold key DOWN"));
    if (handler)
        handler();
    else
        beginHoldTurn();
}

void Audio::holdKeyUp()
{
    std::function<void()> handler;
    bool swallowed = false;
    {
        std::lock_guard guard(lock);
        // Cleared as it is read, so one swallowed press costs one release.
        swallowed = std::exchange(holdSwallowed, false);
        handler = holdUpHandler;
    }
    if (swallowed)
        return;
    Log::write(QStringLiteral("[ZorvikAudio] hold key UP — sending"));
    heartbeatDiagnostics(QStringLiteral("hold key UP"));
    if (handler)
        handler();
    else
        endHoldTurn();
}

void Audio::toggleKeyPressed()
{
    std::function<void()> handler;
    bool paused = false;
    {
        std::lock_guard guard(lock);
        paused = shortcutsPaused;
        // The start/stop handler takes precedence over the general trigger; with neither set, the
        // press is only logged and recorded.
        handler = toggleHandler ? toggleHandler : triggerHandler;
    }
    if (paused) {
        Log::write(QStringLiteral("[ZorvikAudio] toggle key ignored — a shortcut is being recorded"));
        return;
    }
    Log::write(QStringLiteral("[ZorvikAudio] toggle key pressed"));
    heartbeatDiagnostics(QStringLiteral("toggle key pressed"));
    if (handler)
        handler();
}

// ── Diagnostics ─────────────────────────────────────────────────────────────────────────────────────────────

void Audio::heartbeatDiagnostics(const QString& event)
{
    {
        std::lock_guard guard(lock);
        const auto now = clock.now();
        // Key activity, presses and releases share this one slot, and what comes too soon is
        // dropped, not postponed: after a record at 0.0 s, an event at 0.4 s is lost and one at
        // 1.0 s is written. Records made directly through recordDiagnostics() neither wait for the
        // slot nor use it up.
        if (lastDiagnosticsAt && now - *lastDiagnosticsAt < heartbeatSpacing)
            return;
        lastDiagnosticsAt = now;
    }
    recordDiagnostics(event);
}

HotkeyDiagnostics Audio::hotkeyDiagnostics(const QString& event) const
{
    std::shared_ptr<PushToTalkMonitor> hold;
    std::shared_ptr<PushToTalkMonitor> startStop;
    std::optional<HotkeyBinding> holdShortcut;
    std::optional<HotkeyBinding> startStopShortcut;
    HotkeyArming::Stage stage;
    qint64 attempts;
    {
        // Only the snapshot is taken under the lock. The monitors and permissions are asked
        // afterwards, since their answers may involve the display server.
        std::lock_guard guard(lock);
        hold = ptt;
        startStop = toggleKey;
        holdShortcut = holdBinding;
        startStopShortcut = toggleBinding;
        stage = arming.stage();
        attempts = armAttempts;
    }
    HotkeyDiagnostics d;
    d.hold = hold ? hold->diagnostics(glyphsOf(holdShortcut), specOf(holdShortcut))
                  : HotkeyDiagnostics::TapState::unbound();
    d.toggle = startStop ? startStop->diagnostics(glyphsOf(startStopShortcut), specOf(startStopShortcut))
                         : HotkeyDiagnostics::TapState::unbound();
    d.accessibility = permissions && permissions->isAccessibilityTrusted();
    d.inputMonitoring = permissions ? accessText(permissions->inputMonitoringAccess()) : QStringLiteral("unknown");
    d.at = HotkeyDiagnostics::timestamp(clock.currentDateTime());
    const auto fine = [](const HotkeyDiagnostics::TapState& tap) {
        const QString verdict = tap.verdict();
        return verdict != u"dead" && verdict != u"refused";
    };
    // Judged by what the taps report now, whereas hotkeyStatus() takes its armed flag from the
    // policy's last known stage.
    d.armed = fine(d.hold) && fine(d.toggle);
    d.stage = HotkeyArming::stageName(stage);
    d.attempts = attempts;
    d.event = event;
    // The hold shortcut speaks for both when it is bound. A missing permission is therefore named
    // only if that one tap is not enabled, even when the start/stop tap is the one that fails.
    const HotkeyDiagnostics::TapState& primary = d.hold.bound ? d.hold : d.toggle;
    if (primary.bound && !primary.enabled) {
        d.missingPermission = HotkeyDiagnostics::missingPermissionFor(
            d.accessibility, d.inputMonitoring, primary.created, primary.enabled);
    }
    return d;
}

void Audio::recordDiagnostics(const QString& event) const
{
    HotkeyDiagnosticsSink::write(hotkeyDiagnostics(event));
}

HotkeyStatus Audio::hotkeyStatus() const
{
    HotkeyStatus status;
    {
        std::lock_guard guard(lock);
        status.armed = arming.isArmed();
        status.keys = keyGlyphsLocked();
    }
    // Asked after the lock is released, because the diagnostics behind it take the same lock.
    status.permission = missingHotkeyPermission();
    return status;
}

QString Audio::missingHotkeyPermission() const
{
    // Builds a snapshot without writing it to the sink. The fallback means that a status names a
    // requirement even when nothing is found missing.
    return hotkeyDiagnostics(QStringLiteral("asked")).missingPermission.value_or(DesktopSession::x11Session);
}

Audio::HotkeySpecs Audio::hotkeySpecs() const
{
    std::lock_guard guard(lock);
    return {specOf(holdBinding), specOf(toggleBinding)};
}

// The caller holds the lock. Two bound shortcuts are joined with "and", one stands alone, and none
// gives an empty string.
QString Audio::keyGlyphsLocked() const
{
    QStringList keys;
    if (holdBinding)
        keys << holdBinding->glyphs();
    if (toggleBinding)
        keys << toggleBinding->glyphs();
    return keys.join(QStringLiteral(" and "));
}

// ── Arming ──────────────────────────────────────────────────────────────────────────────────────────────────

void Audio::attemptArm()
{
    // One attempt at a time, whichever thread asks: a retry that fires while the main thread attempts (or the
    // other way round) joins the running attempt instead of spending a second step of the ladder on the same
    // failure.
    {
        std::lock_guard guard(lock);
        if (armInFlight)
            return;
        // Stays set through all the passes of the loop below; armOnce() clears it on its last one.
        armInFlight = true;
    }
    // A rebinding while the attempt ran joined it too: the new monitors get an attempt of their own.
    while (!armOnce()) { }
}

bool Audio::armOnce()
{
    std::shared_ptr<PushToTalkMonitor> hold;
    std::shared_ptr<PushToTalkMonitor> startStop;
    QString keys;
    {
        std::lock_guard guard(lock);
        hold = ptt;
        startStop = toggleKey;
        keys = keyGlyphsLocked();
    }
    // Both are attempted even when the first fails.
    const bool holdOk = !hold || hold->start();
    // An unbound shortcut counts as success, so with neither bound the attempt succeeds. If just
    // one fails the whole attempt fails, and the retry calls start() on both again.
    const bool startStopOk = !startStop || startStop->start();
    const bool armed = holdOk && startStopOk;

    HotkeyArming::Step step;
    bool rebound = false;
    std::shared_ptr<PushToTalkMonitor> replaced[2];
    {
        std::lock_guard guard(lock);
        // Pointers suffice to detect a rebinding: the local copies keep the old monitors alive, so
        // a new one cannot reuse their address.
        rebound = hold != ptt || startStop != toggleKey;
        if (hold != ptt)
            replaced[0] = hold;
        if (startStop != toggleKey)
            replaced[1] = startStop;
        // An attempt overtaken by a rebinding says nothing about the new shortcuts, so it is
        // neither counted nor reported to the fresh policy.
        if (!rebound) {
            ++armAttempts;
            step = arming.attempted(armed);
        }
    }
    if (rebound) {
        // The rebinding may have stopped these before this attempt started them.
        for (const auto& monitor : replaced) {
            if (monitor)
                monitor->stop();
        }
        // Leaves the in-flight mark set and sends attemptArm() round again with the new monitors.
        return false;
    }
    recordDiagnostics(QStringLiteral("arm attempt"));

    if (armed) {
        // With the taps running, the fallback is withdrawn so that one press of the hold shortcut
        // is not reported by two routes.
        removeLegacyHotkey();
    } else if (hold) {
        // Key recording is asked for once per process, and only while it is not possible. It is read with the
        // lock released: answering it may mean asking the display server.
        bool ask;
        {
            std::lock_guard guard(lock);
            ask = !askedForInputMonitoring;
        }
        ask = ask && permissions && permissions->inputMonitoringAccess() != Permissions::InputMonitoringAccess::granted;
        if (ask) {
            std::lock_guard guard(lock);
            // The lock was released for the permission query, so the flag is tested again while it
            // is set; only one caller can come out with the right to ask.
            ask = !std::exchange(askedForInputMonitoring, true);
        }
        if (ask) {
            std::weak_ptr<Audio> weak = weak_from_this();
            timerQueue.async([weak] {
                if (auto self = weak.lock()) {
                    self->permissions->requestInputMonitoring();
                    self->recordDiagnostics(QStringLiteral("asked for key recording"));
                }
            });
        }
        installLegacyHotkey();
    }

    if (step.say) {
        std::function<void(const HotkeyStatus&)> handler;
        {
            std::lock_guard guard(lock);
            handler = hotkeyStatusHandler;
        }
        // Runs while the attempt still counts as in flight. A handler that rebinds does not start
        // a nested attempt; the check at the end notices the new monitors and runs another pass.
        if (handler)
            handler({armed, keys, step.say, missingHotkeyPermission()});
    }
    // Without a delay, after a success or after giving up, this cancels whatever retry was
    // pending.
    schedule(step.retryAfter);

    // The comparison and the clearing of the mark share one lock. A rebinding before it is seen
    // here and gets another pass; one after it finds the mark cleared and starts its own attempt.
    std::lock_guard guard(lock);
    if (hold != ptt || startStop != toggleKey)
        return false;
    armInFlight = false;
    return true;
}

void Audio::schedule(std::optional<double> delay)
{
    std::shared_ptr<WorkItem> previous;
    std::shared_ptr<WorkItem> next;
    if (delay) {
        std::weak_ptr<Audio> weak = weak_from_this();
        // Holds the voice object weakly, so a pending retry does not prolong its life.
        next = WorkItem::make([weak] {
            if (auto self = weak.lock())
                self->attemptArm();
        });
    }
    {
        std::lock_guard guard(lock);
        previous = std::exchange(armRetry, next);
    }
    // At most one attempt is ever pending: each call replaces the last.
    if (previous)
        previous->cancel();
    if (next)
        timerQueue.after(Clock::seconds(*delay), next);
}

void Audio::watchAccessibilityGrant()
{
    if (!accessibilityWatch)
        return;
    std::weak_ptr<Audio> weak = weak_from_this();
    // Watched for the life of the voice object.
    accessibilityWatch->start([weak] {
        // Goes through the timer instead of arming at once, and so takes the place of any retry
        // the policy had scheduled.
        if (auto self = weak.lock())
            self->schedule(accessibilityReArmDelay);
    });
}

void Audio::retryHotkeyArming()
{
    bool wanted;
    bool installed;
    {
        std::lock_guard guard(lock);
        // A delay comes back only when the policy is blocked or has given up; its value is not
        // needed, as the attempt is made right here.
        wanted = arming.returned().retryAfter.has_value();
        installed = hotkeyInstalled;
    }
    if (wanted && installed)
        attemptArm();
}

void Audio::armHotkeyNow()
{
    bool installed;
    {
        std::lock_guard guard(lock);
        installed = hotkeyInstalled;
        // Renews the policy even before installation, when no attempt follows yet. Once installed,
        // an attempt is made even if the shortcuts are already armed.
        arming.askedByUser();
    }
    if (installed)
        attemptArm();
}

HotkeyStatus Audio::rebind(const std::optional<QString>& hold, const std::optional<QString>& toggle)
{
    std::shared_ptr<PushToTalkMonitor> replaced[2];
    bool installed;
    {
        std::lock_guard guard(lock);
        if (hold) {
            replaced[0] = std::exchange(ptt, nullptr);
            // The recorder validates before it calls; a refusal here simply leaves the shortcut unbound.
            holdBinding = HotkeyBinding::parse(*hold);
            if (holdBinding) {
                ptt = makeMonitor(*holdBinding);
                wireHoldMonitor(*ptt);
            }
        }
        // A new hold shortcut also rebuilds the start/stop one from its current spec, since the
        // two may now collide. If start/stop is on F9 and hold moves to F9, start/stop ends up
        // unbound.
        if (hold || toggle) {
            replaced[1] = std::exchange(toggleKey, nullptr);
            const std::optional<QString> spec = toggle ? toggle : specOf(toggleBinding);
            toggleBinding = spec ? HotkeyBinding::parse(*spec) : std::nullopt;
            // One shortcut cannot serve both roles; the hold role keeps it.
            if (toggleBinding && holdBinding && toggleBinding->shortcut() == holdBinding->shortcut())
                toggleBinding.reset();
            if (toggleBinding) {
                toggleKey = makeMonitor(*toggleBinding);
                wireToggleMonitor(*toggleKey);
            }
        }
        // New shortcuts start with the full ladder of delays, and a final failure may be announced
        // again.
        arming = HotkeyArming();
        installed = hotkeyInstalled;
    }
    // A held hold shortcut reports its release as it stops.
    for (const auto& monitor : replaced) {
        // Stopped outside the lock, because the release reported here runs holdKeyUp(), which
        // takes it.
        if (monitor)
            monitor->stop();
    }
    if (installed)
        attemptArm();
    // Shows the outcome of the attempt only if this call made it; when another thread was already
    // arming, that attempt may still be running.
    return hotkeyStatus();
}

// ── Fallback for a modifier-only hold shortcut ──────────────────────────────────────────────────────────────

void Audio::installLegacyHotkey()
{
    {
        std::lock_guard guard(lock);
        // Covers both monitors in place and placeholders on their way. If the desktop declined
        // both, the slots are empty again and the next failed attempt asks once more.
        if (globalMonitor || localMonitor)
            return;
        globalMonitor = Placeholder::shared();
        localMonitor = Placeholder::shared();
    }
    std::weak_ptr<Audio> weak = weak_from_this();
    Main::post([weak, global = globalFlagsMonitors, local = localFlagsMonitors] {
        const FlagsMonitor::Handler handler = [weak](quint64 flags) {
            if (auto self = weak.lock())
                self->handleModifiers(flags);
        };
        std::shared_ptr<FlagsMonitor> globalMade = global ? global(handler) : nullptr;
        std::shared_ptr<FlagsMonitor> localMade = local ? local(handler) : nullptr;
        auto self = weak.lock();
        // Removed while on its way (or the voice object is gone): the new monitors go at once.
        if (!self || !self->commitLegacyMonitors(globalMade, localMade)) {
            globalMade.reset();
            localMade.reset();
        }
    });
}

bool Audio::commitLegacyMonitors(std::shared_ptr<FlagsMonitor> global, std::shared_ptr<FlagsMonitor> local)
{
    std::lock_guard guard(lock);
    // Removal empties the slots, which makes a late arrival fail here. If a removal and a second
    // installation both happen before the first task runs, the first task to arrive fills the
    // slots and the other is turned away.
    if (globalMonitor != Placeholder::shared() || localMonitor != Placeholder::shared())
        return false;
    globalMonitor = std::move(global);
    localMonitor = std::move(local);
    return true;
}

void Audio::handleModifiers(quint64 flags)
{
    bool wasEngaged;
    bool engaged;
    {
        std::lock_guard guard(lock);
        // Serves modifier-only hold shortcuts only.
        if (!holdBinding || holdBinding->keyCode())
            return;
        engaged = holdsAllModifiers(flags, holdBinding->modifiers());
        // Reports changes only, so both monitors may deliver the same state. For Ctrl+Alt: Ctrl
        // gives nothing, Ctrl+Alt a press, added Shift nothing, and letting go of Ctrl the
        // release.
        wasEngaged = std::exchange(legacyEngaged, engaged);
    }
    if (engaged && !wasEngaged)
        holdKeyDown();
    else if (!engaged && wasEngaged)
        holdKeyUp();
}

void Audio::removeLegacyHotkey()
{
    std::shared_ptr<FlagsMonitor> taken[2];
    {
        std::lock_guard guard(lock);
        // Taking a placeholder also calls off an installation still on its way, as its commit no
        // longer finds it.
        taken[0] = std::move(globalMonitor);
        taken[1] = std::move(localMonitor);
        globalMonitor = nullptr;
        localMonitor = nullptr;
        legacyEngaged = false;
    }
    if (!taken[0] && !taken[1])
        return;
    // Real monitors belong to the main thread; the placeholder needs no removal.
    Main::post([global = std::move(taken[0]), local = std::move(taken[1])]() mutable {
        global.reset();
        local.reset();
    });
}
