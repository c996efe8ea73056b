// Shortcut status, repair and recording.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikApp/ShortcutRecorder.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/shortcuts/HotkeyArming.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Settings.h"

#include <QJsonArray>
#include <QUrl>

namespace {

constexpr double armedRest = 2;
constexpr double troubleRest = 6;

} // namespace

void AppCoordinator::hotkeyStatusChanged(const HotkeyStatus& status)
{
    if (menuBar)
        menuBar->setHotkeyTrouble(status.armed ? std::nullopt : std::optional(status.keys));
    if (!status.announcement)
        return;
    const QString sentence = HotkeyArming::line(*status.announcement, status.keys, status.permission);
    Log::write(QStringLiteral("[ZorvikApp][hotkey] ") + sentence);
    // Until onboarding is done the HUD belongs to it: the status is only logged and shown in the menu.
    if (firstRunGate.stage != FirstRunGate::Stage::open)
        return;
    presentHUD();
    setState(status.armed ? HUD::State::idle : HUD::State::error);
    setCaption(sentence);
    if (!status.armed)
        audio->speak(sentence);
    restAfter(status.armed ? armedRest : troubleRest);
}

QUrl AppCoordinator::privacyPane(const QString& permission)
{
    const QString anchor = permission == u"Input Monitoring" ? QStringLiteral("Privacy_ListenEvent")
                                                             : QStringLiteral("Privacy_Accessibility");
    return QUrl(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.") + QStringLiteral("security?") + anchor);
}

void AppCoordinator::fixHotkey()
{
    const QString permission
        = audio->hotkeyDiagnostics(QStringLiteral("asked")).missingPermission.value_or(QStringLiteral("Accessibility"));
    const QUrl pane = privacyPane(permission);
    // This desktop has no privacy pane to open: the log says which permission the shortcuts need.
    if (pane.isValid())
        Log::write(QStringLiteral("[ZorvikApp][hotkey] no settings pane to open on this desktop for %1 (%2)")
                       .arg(permission, pane.toString()));
    audio->armHotkeyNow();
}

void AppCoordinator::recordShortcut(ShortcutStore::Which which)
{
    if (shortcutRecorder)
        shortcutRecorder->close();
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
                    self->shortcutRecorder.reset();
            });
        });
    *opened = shortcutRecorder.get();
    shortcutRecorder->show();
}

void AppCoordinator::shortcutCaptured(ShortcutStore::Which which, const HotkeyBinding& binding)
{
    shortcutRecorder.reset();
    const QString spec = binding.spec();
    ShortcutStore::save(settings, which, spec);
    // The new arming attempt reports through the status handler.
    if (which == ShortcutStore::Which::hold)
        audio->rebind(spec, std::nullopt);
    else
        audio->rebind(std::nullopt, spec);
    surface(binding.glyphs() + QStringLiteral(" is your ") + ShortcutStore::displayTitle(which).toLower()
        + QStringLiteral(" shortcut now."));
    bridge->rpc(rpcBody(
        QStringLiteral("set_shortcut"), QStringLiteral("args"), QJsonArray {ShortcutStore::rawValue(which), spec}));
}
