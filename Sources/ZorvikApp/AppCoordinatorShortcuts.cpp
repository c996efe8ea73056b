// SPDX-License-Identifier: Apache-2.0

// Shortcut status, repair and recording.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikApp/ShortcutRecorder.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/shortcuts/HotkeyArming.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Settings.h"

#include <QJsonArray>

namespace {

constexpr double armedRest = 2;
constexpr double troubleRest = 6;
// The key recorder of the X server may deliver the recording's last keystrokes a little after the recorder
// panel has taken them: the shortcuts stay paused that much longer.
constexpr double recordingSettle = 0.5;

} // namespace

void AppCoordinator::hotkeyStatusChanged(const HotkeyStatus& status)
{
    if (menuBar)
        menuBar->setHotkeyTrouble(status.armed ? std::nullopt : std::optional(status.keys), status.permission);
    if (!status.announcement)
        return;
    const QString sentence = HotkeyArming::line(*status.announcement, status.keys, status.permission);
    Log::write(QStringLiteral("[ZorvikApp][hotkey] ") + sentence);
    // Until onboarding is done the HUD belongs to it: the status is only logged and shown in the menu.
    if (firstRunGate.stage != FirstRunGate::Stage::open)
        return;
    // The session's own sentence has said so at launch: the user hears it once, not again at every give-up.
    if (!status.armed && desktopSession.shortcutsNeed())
        return;
    presentHUD();
    setState(status.armed ? HUD::State::idle : HUD::State::error);
    setCaption(sentence);
    if (!status.armed)
        audio->speak(HotkeyBinding::spokenForm(sentence));
    restAfter(status.armed ? armedRest : troubleRest);
}

void AppCoordinator::fixHotkey()
{
    const HotkeyStatus status = audio->hotkeyStatus();
    Log::write(status.armed
            ? QStringLiteral("[ZorvikApp][hotkey] asked to fix: the shortcuts work; arming them again")
            : QStringLiteral("[ZorvikApp][hotkey] asked to fix: keyboard shortcuts need %1").arg(status.permission));
    if (!status.armed || desktopSession.shortcutsNeed()) {
        // There is no settings pane to open here; the user sees and hears what the shortcuts lack instead.
        const QStringList facts = desktopSession.sentences();
        const QString sentence = desktopSession.shortcutsNeed()
            ? facts.join(u' ')
            : HotkeyArming::line(HotkeyArming::Announcement::blocked, status.keys, status.permission);
        presentHUD();
        setState(HUD::State::error);
        setCaption(sentence);
        audio->speak(HotkeyBinding::spokenForm(sentence));
        restAfter(troubleRest);
    }
    audio->armHotkeyNow();
}

void AppCoordinator::showHoldKeys()
{
    const auto bound = audio->hotkeySpecs().hold;
    const auto binding = bound ? HotkeyBinding::loaded(*bound) : std::nullopt;
    // With no hold shortcut bound there are no keycaps to show.
    const QStringList keycaps = binding ? binding->keycaps() : QStringList();
    hud->setHoldKeys(keycaps);
    if (notchDashboard)
        notchDashboard->setHoldKeys(keycaps);
}

void AppCoordinator::tellSessionFacts()
{
    const QStringList facts = desktopSession.sentences();
    if (facts.isEmpty())
        return;
    for (const QString& fact : facts)
        Log::write(QStringLiteral("[ZorvikApp][session] ") + fact);
    showSessionFacts();
}

void AppCoordinator::showSessionFacts()
{
    // Onboarding owns the HUD until it is done; the log and the menu carry the facts meanwhile.
    if (sessionFactsShown || firstRunGate.stage != FirstRunGate::Stage::open)
        return;
    const QStringList facts = desktopSession.sentences();
    if (facts.isEmpty())
        return;
    sessionFactsShown = true;
    presentHUD();
    const QString told = facts.join(u' ');
    setCaption(told);
    audio->speak(told);
}

void AppCoordinator::recordShortcut(ShortcutStore::Which which)
{
    if (shortcutRecorder)
        shortcutRecorder->close();
    // The keys the user presses now are the recording: the shortcuts they may contain must not fire.
    audio->pauseShortcuts(true);
    const QPointer<AppCoordinator> self(this);
    // The cancel clears only the recorder it belongs to, never one opened after it.
    const auto opened = std::make_shared<const ShortcutRecorder*>(nullptr);
    shortcutRecorder = std::make_shared<ShortcutRecorder>(
        which,
        [self, which](const HotkeyBinding& binding) {
            Main::post([self, which, binding] {
                if (self)
                    self->shortcutCaptured(which, binding);
            });
        },
        [self, opened] {
            Main::post([self, opened] {
                if (self && self->shortcutRecorder.get() == *opened)
                    self->recorderGone();
            });
        });
    *opened = shortcutRecorder.get();
    shortcutRecorder->show();
    const auto specs = audio->hotkeySpecs();
    const auto current = which == ShortcutStore::Which::hold ? specs.hold : specs.toggle;
    if (const auto binding = current ? HotkeyBinding::loaded(*current) : std::nullopt)
        shortcutRecorder->warnIfReserved(*binding);
}

void AppCoordinator::recorderGone()
{
    shortcutRecorder.reset();
    const QPointer<AppCoordinator> self(this);
    clock.schedule(Clock::seconds(recordingSettle), this, [self] {
        // A recording opened meanwhile keeps them paused.
        if (self && !self->shortcutRecorder)
            self->audio->pauseShortcuts(false);
    });
}

void AppCoordinator::shortcutCaptured(ShortcutStore::Which which, const HotkeyBinding& binding)
{
    recorderGone();
    const QString spec = binding.spec();
    ShortcutStore::save(settings, which, spec);
    // The new arming attempt reports through the status handler.
    if (which == ShortcutStore::Which::hold)
        audio->rebind(spec, std::nullopt);
    else
        audio->rebind(std::nullopt, spec);
    showHoldKeys();
    surface(binding.glyphs() + QStringLiteral(" is your ") + ShortcutStore::displayTitle(which).toLower()
        + QStringLiteral(" shortcut now."));
    bridge->rpc(rpcBody(
        QStringLiteral("set_shortcut"), QStringLiteral("args"), QJsonArray {ShortcutStore::rawValue(which), spec}));
}
