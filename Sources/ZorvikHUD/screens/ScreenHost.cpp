// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/ScreenHost.h"

#include "ZorvikHUD/screens/ScreenEffect.h"

#include <QHash>
#include <QPointer>

// Decides where each named screen is shown and carries out what its page asks for. open tries an
// existing window, then the panel, then a new window; effects from either place come back into
// apply, which may call open and close in turn. A window leaves the map in close before it is told
// to close, or in windowClosed when it was closed from outside. The panel is held weakly and
// looked up again for each use.
ScreenHost::ScreenHost(QUrl base, QObject* parent)
    : QObject(parent)
    , brainBase(std::move(base))
{
}

ScreenHost::~ScreenHost() = default;

void ScreenHost::setPanel(ScreenPanelHost* panel)
{
    panelHost = panel ? panel->weakPanel() : std::weak_ptr<ScreenPanelHost>();
}

ScreenPanelHost* ScreenHost::panel() const
{
    // The strong reference ends with this statement and does not keep the panel alive, so callers
    // fetch the pointer anew and do not store it.
    return panelHost.lock().get();
}

std::optional<QSize> ScreenHost::contentSize(const QString& screen)
{
    static const QHash<QString, QSize> sizes {
        {QStringLiteral("onboarding"), {560, 580}},
        {QStringLiteral("settings"), {640, 620}},
        {QStringLiteral("connections"), {640, 620}},
        {QStringLiteral("agent"), {860, 720}},
        {QStringLiteral("brief"), {520, 660}},
        {QStringLiteral("call"), {560, 760}},
        {QStringLiteral("errand"), {720, 760}},
    };
    const auto found = sizes.constFind(screen);
    if (found == sizes.constEnd())
        return std::nullopt;
    return *found;
}

QSize ScreenHost::windowSize(const QString& screen)
{
    return contentSize(screen).value_or(QSize(640, 620));
}

ScreenWindow* ScreenHost::open(const QString& screen)
{
    if (ScreenWindow* open = window(screen)) {
        open->show();
        return open;
    }
    // Windows are deleted with a delay and a panel has its own lifetime, so these callbacks can be
    // called after the host is gone.
    QPointer<ScreenHost> self(this);
    if (ScreenPanelHost* host = panel()) {
        const bool shown = host->present(
            screen, brainBase,
            [self](const QList<QJsonObject>& effects) {
                if (self)
                    self->apply(effects);
            },
            [self](const QString& name) {
                // Reports directly and not through windowClosed, which would erase a window of the
                // same name from the map.
                if (self && self->onClosed)
                    self->onClosed(name);
            });
        // Null here means the panel has the screen, not that opening failed. When the panel
        // declines, the code falls through to a window.
        if (shown)
            return nullptr;
    }
    auto created = std::unique_ptr<ScreenWindow, DeleteLater>(new ScreenWindow(
        screen, brainBase, windowSize(screen),
        [self](const QList<QJsonObject>& effects) {
            if (self)
                self->apply(effects);
        },
        [self](const QString& name) {
            if (self)
                self->windowClosed(name);
        }));
    // Taken before the move below, which leaves `created` empty.
    ScreenWindow* shown = created.get();
    windows[screen] = std::move(created);
    shown->show();
    return shown;
}

void ScreenHost::windowClosed(const QString& screen)
{
    // `screen` may refer to the name stored in the window being erased. It stays valid for the
    // call below only because the deleter uses deleteLater. Erasing first also lets a handler
    // reopen the screen and get a new window.
    windows.erase(screen);
    if (onClosed)
        onClosed(screen);
}

bool ScreenHost::isOpen(const QString& screen) const
{
    return window(screen) || isInPanel(screen);
}

bool ScreenHost::isInPanel(const QString& screen) const
{
    const ScreenPanelHost* host = panel();
    return host && host->isHosting(screen);
}

void ScreenHost::close(const QString& screen)
{
    // Both places are tried, since a window and the panel may show the same screen.
    if (ScreenPanelHost* host = panel())
        host->dismiss(screen);
    const auto found = windows.find(screen);
    if (found == windows.end())
        return;
    // Out of the list before it closes: whoever hears of the closing may open the screen anew, and that window
    // stays.
    const auto closing = std::move(found->second);
    windows.erase(found);
    // This leads back into windowClosed, which finds nothing left to erase and just reports.
    // `closing` holds the window until this method returns.
    closing->close();
}

void ScreenHost::evaluate(const QString& script, const QString& screen)
{
    if (ScreenWindow* open = window(screen))
        open->evaluate(script);
    if (ScreenPanelHost* host = panel())
        host->evaluate(script, screen);
}

ScreenWindow* ScreenHost::window(const QString& screen) const
{
    const auto found = windows.find(screen);
    return found == windows.end() ? nullptr : found->second.get();
}

ScreenWindow* ScreenHost::resizeTarget(const std::optional<QString>& screen) const
{
    // A named screen without a window gives null; there is no fallback to another window.
    if (screen)
        return window(*screen);
    // The map is sorted by name, so the pick is alphabetical and not the latest window: with
    // "settings" and "agent" open it is "agent".
    for (const auto& [name, open] : windows) {
        if (name != u"hud")
            return open.get();
    }
    return nullptr;
}

void ScreenHost::apply(const QList<QJsonObject>& effects)
{
    QPointer<ScreenHost> self(this);
    for (const QJsonObject& object : effects) {
        // A handler run for an earlier effect may have destroyed the host, so this is checked
        // before each round touches a member.
        if (!self)
            return;
        const std::optional<ScreenEffect> effect = ScreenEffect::read(object);
        if (!effect)
            continue;
        switch (effect->kind) {
        case ScreenEffect::Kind::say:
            if (onSay)
                onSay(effect->text);
            break;
        case ScreenEffect::Kind::open:
            open(*effect->screen);
            break;
        case ScreenEffect::Kind::close:
            close(*effect->screen);
            break;
        case ScreenEffect::Kind::reload:
            if (ScreenWindow* target = window(*effect->screen))
                target->reload(effect->html, brainBase);
            if (ScreenPanelHost* host = panel())
                host->reload(*effect->screen, effect->html, brainBase);
            break;
        case ScreenEffect::Kind::resize:
            // Resizing reaches windows only; a screen shown in the panel keeps the size it has.
            if (ScreenWindow* target = resizeTarget(effect->screen))
                target->resize(effect->width, effect->height);
            break;
        case ScreenEffect::Kind::hud:
            if (onHUD)
                onHUD(effect->function, effect->arguments);
            break;
        case ScreenEffect::Kind::command:
            if (onCommand)
                onCommand(effect->text);
            break;
        case ScreenEffect::Kind::listen:
            if (onListen)
                onListen();
            break;
        }
    }
}
