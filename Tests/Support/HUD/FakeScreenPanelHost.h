// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/screens/PanelScreen.h"
#include "ZorvikHUD/screens/ScreenPanelHost.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// A panel that hosts what `PanelScreen` allows, without showing anything, and records what it was asked.
class FakeScreenPanelHost final : public ScreenPanelHost {
public:
    // The arguments of one `reload` that arrived while its screen was presented.
    struct Reload {
        QString screen;
        QString html;
        QUrl base;
    };

    bool canHost(const QString& screen) const override { return PanelScreen::hosts(screen); }
    // Reads the same state that `present` and `dismiss` change, so it follows them at once.
    bool isHosting(const QString& screen) const override { return shown.isPresenting(screen); }
    bool drawsOwnClose() const override { return true; }
    bool present(const QString& screen, const QUrl& base, OnEffects onEffects, OnDismissed onDismissed) override;
    void dismiss(const QString& screen) override;
    void evaluate(const QString& script, const QString& screen) override;
    void reload(const QString& screen, const QString& html, const QUrl& base) override;

    // Gains an entry for each accepted request, even one that changes nothing on the panel, in
    // step with `bases`.
    QStringList presented;
    QList<QUrl> bases;
    // Gains an entry only when closing really dismissed the screen.
    QStringList dismissed;
    QStringList scripts; // "<screen>: <script>"
    QList<Reload> reloads;
    // Public so that a test can invoke it; `dismiss` leaves it set, and the next real presentation
    // replaces it.
    OnEffects effects;

private:
    PanelScreen shown;
    // Used up by the dismissal it reports, so one presentation is reported at most once.
    OnDismissed dismissal;
};
