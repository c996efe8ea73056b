// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// A heads-up panel that can show one of the brain's screens inside itself instead of in a window of its own
// (the notch dashboard and the native panel). The screens host asks it before opening a window and holds it
// weakly through `weakPanel()`. Main thread only.
class ScreenPanelHost {
public:
    // Each effect is one JSON object a page reported (see ScreenHost::apply).
    using OnEffects = std::function<void(const QList<QJsonObject>& effects)>;
    using OnDismissed = std::function<void(const QString& screen)>;

    virtual ~ScreenPanelHost();
    ScreenPanelHost(const ScreenPanelHost&) = delete;
    ScreenPanelHost& operator=(const ScreenPanelHost&) = delete;

    virtual bool canHost(const QString& screen) const = 0;
    virtual bool isHosting(const QString& screen) const = 0;
    // A host that draws its own close control makes its page bridge say so to the page.
    virtual bool drawsOwnClose() const = 0;
    // Shows the screen's page (under `base`) inline, handing the effects it reports to `onEffects` and calling
    // `onDismissed` once when the hosting ends. True when the screen is (now or already) shown; false when
    // this host cannot show it.
    virtual bool present(const QString& screen, const QUrl& base, OnEffects onEffects, OnDismissed onDismissed) = 0;
    // Nothing when that screen is not the one shown.
    virtual void dismiss(const QString& screen) = 0;
    virtual void evaluate(const QString& script, const QString& screen) = 0;
    // Replaces the hosted page of that screen with markup whose relative addresses resolve against `base`.
    virtual void reload(const QString& screen, const QString& html, const QUrl& base) = 0;

    // Expires when this host is destroyed.
    std::weak_ptr<ScreenPanelHost> weakPanel() const { return self; }

protected:
    ScreenPanelHost();

private:
    // Owns nothing: only there to hand out weak references that expire with the host.
    std::shared_ptr<ScreenPanelHost> self;
};
