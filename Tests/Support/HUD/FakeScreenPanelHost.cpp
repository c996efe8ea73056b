// SPDX-License-Identifier: Apache-2.0

#include "HUD/FakeScreenPanelHost.h"

// Passes opens and closes to `shown` and lets the change it returns decide whether callbacks are
// stored or called. A screen that can't be hosted leaves no record, and scripts and reloads are
// recorded only while their screen is presented.
bool FakeScreenPanelHost::present(const QString& screen, const QUrl& base, OnEffects onEffects, OnDismissed onDismissed)
{
    if (!canHost(screen))
        return false;
    presented.append(screen);
    bases.append(base);
    // On any other change the request is still recorded and accepted, but the callbacks of the
    // earlier presentation stay in place.
    if (shown.open(screen).kind == PanelScreen::Change::Kind::present) {
        effects = std::move(onEffects);
        dismissal = std::move(onDismissed);
    }
    return true;
}

void FakeScreenPanelHost::dismiss(const QString& screen)
{
    if (shown.close(screen).kind != PanelScreen::Change::Kind::dismiss)
        return;
    dismissed.append(screen);
    // The member is emptied before the call, so a callback that presents again doesn't have its
    // new dismissal handler wiped afterwards.
    if (OnDismissed report = std::exchange(dismissal, nullptr))
        report(screen);
}

void FakeScreenPanelHost::evaluate(const QString& script, const QString& screen)
{
    if (shown.isPresenting(screen))
        scripts.append(screen + QStringLiteral(": ") + script);
}

void FakeScreenPanelHost::reload(const QString& screen, const QString& html, const QUrl& base)
{
    if (shown.isPresenting(screen))
        reloads.append({screen, html, base});
}
