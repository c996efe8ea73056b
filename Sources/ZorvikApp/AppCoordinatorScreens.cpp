// SPDX-License-Identifier: Apache-2.0

// Screens, HUD commands and card decisions.
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/native/NativeHUD.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/screens/PageScript.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikHUD/screens/ScreenPanelHost.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"

namespace {

const QString settingsScreen = QStringLiteral("settings");
const QString settingsNeedsBrain = QStringLiteral("Settings needs Zorvik's brain — reconnecting…");
constexpr double settingsNeedsBrainRest = 3.5;

} // namespace

ScreenHost& AppCoordinator::screens()
{
    if (screenHost)
        return *screenHost;
    screenHost = std::make_unique<ScreenHost>(bridge->baseURL());
    screenHost->setPanel(screenPanel());

    const QPointer<AppCoordinator> self(this);
    screenHost->setOnSay([self](const QString& text) {
        if (self)
            self->surface(text);
    });
    // Commands and listen requests from the onboarding screen count as the tutorial's, which the first-run
    // gate lets through.
    screenHost->setOnCommand([self](const QString& text) {
        if (self)
            self->beginTurn(text, self->screens().isOpen(onboardingScreen), TurnSource::typed);
    });
    screenHost->setOnListen([self] {
        if (self)
            self->beginTurn(std::nullopt, self->screens().isOpen(onboardingScreen), TurnSource::tap);
    });
    screenHost->setOnHUD([self](const QString& function, const QJsonArray& arguments) {
        if (self)
            self->driveHUD(function, arguments);
    });
    screenHost->setOnClosed([self](const QString& screen) {
        if (self)
            self->screenClosed(screen);
    });
    return *screenHost;
}

void AppCoordinator::driveHUD(const QString& function, const QJsonArray& arguments)
{
    if (function == u"record_shortcut") {
        const bool toggle = !arguments.isEmpty() && arguments.first().toString() == u"toggle";
        recordShortcut(toggle ? ShortcutStore::Which::toggle : ShortcutStore::Which::hold);
        return;
    }
    if (function == u"fix_hotkey") {
        fixHotkey();
        return;
    }
    // The name comes from a page: only a plain identifier is put into a script.
    const std::optional<QString> script = PageScript::call(QStringLiteral("window.halvo"), function, encode(arguments));
    if (!script) {
        Log::write(QStringLiteral("[ZorvikApp] HUD call refused: ") + Log::escaped(function));
        return;
    }
    screens().evaluate(*script, QStringLiteral("hud"));
}

QString AppCoordinator::encode(const QJsonArray& arguments)
{
    return PageScript::arguments(arguments);
}

void AppCoordinator::hudOpen(const QString& control)
{
    if (firstRunGate.stage != FirstRunGate::Stage::open)
        return;
    if (control == u"open_settings") {
        ScreenHost& host = screens();
        // The control is a toggle while the panel shows the settings.
        if (ScreenPanelHost* panel = host.panel(); panel && panel->isHosting(settingsScreen)) {
            host.close(settingsScreen);
            return;
        }
        if (brainStatus.isDown()) {
            setState(HUD::State::error);
            setCaption(settingsNeedsBrain);
            // The caption's promise is kept (unless a reconnect already runs), and the error does not stay up.
            reconnect(true);
            restAfter(settingsNeedsBrainRest);
            return;
        }
        host.open(settingsScreen);
        return;
    }
    if (control == u"open_connections") {
        screens().open(QStringLiteral("connections"));
        return;
    }
    if (control == u"toggle_dock_cursor") {
        orbDocked = !orbDocked;
        if (orbDocked) {
            cursorOrb->show();
            cursorOrb->startFollowing();
        } else {
            cursorOrb->stopFollowing();
            cursorOrb->hide();
        }
        hud->setDocked(orbDocked);
        if (notchDashboard)
            notchDashboard->setDocked(orbDocked);
        return;
    }
}

void AppCoordinator::decideCard(const QString& id, bool confirm)
{
    auto* native = dynamic_cast<NativeHUD*>(hud.get());
    if (!native) {
        Log::write(QStringLiteral("[ZorvikApp] card decision dropped (%1, %2) — no native panel to POST it; see the "
                                  "HALVO_NOTCH_DASHBOARD warning at launch")
                       .arg(Log::escaped(id), confirm ? QStringLiteral("yes") : QStringLiteral("no")));
        return;
    }
    const QPointer<AppCoordinator> self(this);
    native->decide(id, confirm, [self, id](bool ok) {
        if (ok)
            return;
        // A decision the brain did not take leaves a dead card: it goes from the dashboard.
        Main::post([self, id] {
            if (self && self->notchDashboard)
                self->notchDashboard->retireCard(id);
        });
    });
}

void AppCoordinator::cardsArrived(const QList<ActionCardSpec>& cards)
{
    const QPointer<AppCoordinator> self(this);
    Main::post([self, cards] {
        if (self && self->notchDashboard)
            self->notchDashboard->apply(cards);
    });
}

ScreenPanelHost* AppCoordinator::screenPanel() const
{
    // The dashboard, else the native panel, shows the settings inline; without either every screen is a window.
    if (notchDashboard)
        return notchDashboard.get();
    return dynamic_cast<ScreenPanelHost*>(hud.get());
}
