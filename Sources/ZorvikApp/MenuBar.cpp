// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/MenuBar.h"

#include "ZorvikApp/LoginItem.h"
#include "ZorvikApp/UpdatePrompt.h"
#include "ZorvikUpdate/BundleInfo.h"
#include "ZorvikUpdate/UpdateFeed.h"
#include "ZorvikUpdate/UpdatePolicy.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace {

// Puts an icon in the system tray with a menu behind it, and keeps the rows, tooltip and icon in
// step with the state. The constructor makes the tray icon, then the update prompt, then the menu,
// because `build()` reads the running version from the prompt. From then on a clicked row calls
// the matching function in `actions`, while status comes in the other way: the owner sets
// `lastStatus`, `lastHealthy` and `muted`, then calls `refreshStatusLine()`, as nothing watches
// those fields.
const QString statusPrefix = QStringLiteral("Zorvik: ");
const QString mutedSuffix = QStringLiteral("  ·  muted (quiet hours)");
const QString checkTitle = QStringLiteral("Check for Updates…");
const QString checkingTitle = QStringLiteral("Checking for updates…");

// The tray's dot: a circle filled with the palette's text colour (or the error tint) and ringed with its
// window colour, so that it stands out on a light panel and on a dark one alike.
QIcon dot(const std::optional<QColor>& tint)
{
    // The palette is read on each call and the result is plain pixmaps, so a changed colour scheme
    // shows only once the icon is drawn again.
    const QPalette palette = QGuiApplication::palette();
    const QColor fill = tint.value_or(palette.color(QPalette::WindowText));
    QColor ring = palette.color(QPalette::Window);
    // Two colours too close to tell apart (a custom palette) fall back to the opposite of the fill.
    if (std::abs(ring.lightnessF() - fill.lightnessF()) < 0.35)
        ring = fill.lightnessF() > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    QIcon icon;
    // One pixmap per size. At 48 the ring is 4 wide and the circle 48 - 2 * 10.56 = 26.88 across;
    // at 16 the ring would be 1.33, so the minimum of 1.5 applies.
    for (const int size : {16, 22, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double ringWidth = std::max(1.5, size / 12.0);
        painter.setPen(QPen(ring, ringWidth));
        painter.setBrush(fill);
        const double inset = size * 0.22;
        painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        // Painting has to end before the icon takes the pixmap, or the painter would still be
        // active on it while it is copied.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The theme's own icon for the application when it has one, our dot otherwise; the error tint is always ours.
QIcon trayIcon(const std::optional<QColor>& tint)
{
    if (tint)
        return dot(tint);
    // The dot is drawn even when the theme has an icon, since it is passed along as the fallback.
    return QIcon::fromTheme(MenuBar::themeIconName, dot(std::nullopt));
}

} // namespace

const QList<MenuBar::ScreenRow>& MenuBar::screenRows()
{
    // Built on the first call and shared afterwards. The order here is the order in the menu, and
    // the second string reaches `onScreen` unchanged.
    static const QList<ScreenRow> rows {
        {QStringLiteral("Settings…"), QStringLiteral("settings")},
        {QStringLiteral("Connections…"), QStringLiteral("connections")},
        {QStringLiteral("Agent"), QStringLiteral("agent")},
        {QStringLiteral("Errand…"), QStringLiteral("errand")},
        {QStringLiteral("Last night…"), QStringLiteral("brief")},
    };
    return rows;
}

const QColor& MenuBar::errorTint()
{
    static const QColor tint = QColor::fromRgbF(1.0f, 0.353f, 0.373f, 1.0f);
    return tint;
}

// Inside the initialisers `login` and `actions` name the parameters, not the members. A null
// `login` is replaced by a default LoginItem, so the rest of the class uses the pointer without
// checking it.
MenuBar::MenuBar(Actions actions, Settings& defaults, std::shared_ptr<LoginItem> login, Clock& clock,
    std::shared_ptr<UrlOpener> opener)
    : actions(std::move(actions))
    , login(login ? std::move(login) : std::make_shared<LoginItem>())
{
    tray = std::make_unique<QSystemTrayIcon>();
    tray->setIcon(trayIcon(std::nullopt));
    tray->setToolTip(QStringLiteral("Zorvik — ") + lastStatus);

    updatePrompt
        = std::make_unique<UpdatePrompt>(UpdateFeed::fromBundle(BundleInfo::main(), UpdateFeed::networkFetch(clock)),
            UpdatePolicy(86400), defaults, clock, std::move(opener));

    build();

    // Set after `build()`, because the callback changes `updateItem`, and before the first check
    // starts. The QPointer turns a call that arrives after this object is gone into nothing.
    updatePrompt->setOnBusyChanged([self = QPointer<MenuBar>(this)](bool busy) {
        if (!self)
            return;
        self->updateItem->setEnabled(!busy);
        self->updateItem->setText(busy ? checkingTitle : checkTitle);
    });
    updatePrompt->checkQuietly(quietCheckDelay);
    tray->show();
}

MenuBar::~MenuBar()
{
    // The tray item goes before its menu.
    tray.reset();
}

// Runs once, from the constructor, and needs `login` and `updatePrompt` in place. The menu owns
// the actions it creates, so the row pointers kept here are valid for as long as `trayMenu` lives.
// Each handler tests its function before the call, because calling an empty std::function throws.
void MenuBar::build()
{
    trayMenu = std::make_unique<QMenu>();
    QMenu& menu = *trayMenu;

    statusLine = menu.addAction(statusPrefix + lastStatus);
    statusLine->setEnabled(false);
    menu.addSeparator();

    // Both trouble rows exist from the start but stay hidden until `setHotkeyTrouble()` is given
    // keys.
    hotkeyTrouble = menu.addAction(QString());
    hotkeyTrouble->setEnabled(false);
    hotkeyTrouble->setVisible(false);
    hotkeyFix = menu.addAction(QStringLiteral("Fix keyboard shortcuts…"));
    hotkeyFix->setVisible(false);
    connect(hotkeyFix, &QAction::triggered, this, [this] {
        if (actions.onFixHotkey)
            actions.onFixHotkey();
    });

    talkItem = menu.addAction(QStringLiteral("Talk"));
    connect(talkItem, &QAction::triggered, this, [this] {
        if (actions.onTalk)
            actions.onTalk();
    });
    retryItem = menu.addAction(QStringLiteral("Retry connection"));
    connect(retryItem, &QAction::triggered, this, [this] {
        if (actions.onRetry)
            actions.onRetry();
    });

    QMenu* shortcuts = menu.addMenu(QStringLiteral("Keyboard Shortcuts"));
    for (const ShortcutStore::Which which : {ShortcutStore::Which::hold, ShortcutStore::Which::toggle}) {
        QAction* row = shortcuts->addAction(ShortcutStore::displayTitle(which) + QStringLiteral("…"));
        // The row carries its shortcut as a raw value, which the handler turns back into a
        // `Which`; a value that does not convert is ignored.
        row->setData(ShortcutStore::rawValue(which));
        connect(row, &QAction::triggered, this, [this, row] {
            const std::optional<ShortcutStore::Which> chosen = ShortcutStore::fromRawValue(row->data().toString());
            if (chosen && actions.onRecordShortcut)
                actions.onRecordShortcut(*chosen);
        });
    }

    QAction* reveal = menu.addAction(QStringLiteral("Reveal brain folder…"));
    connect(reveal, &QAction::triggered, this, [this] {
        if (actions.onRevealBrain)
            actions.onRevealBrain();
    });
    menu.addSeparator();

    for (const ScreenRow& screen : screenRows()) {
        QAction* row = menu.addAction(screen.title);
        row->setData(screen.screen);
        connect(row, &QAction::triggered, this, [this, row] {
            if (row->data().typeId() == QMetaType::QString && actions.onScreen)
                actions.onScreen(row->data().toString());
        });
    }
    menu.addSeparator();

    loginItem = menu.addAction(QStringLiteral("Start Zorvik at Login"));
    loginItem->setCheckable(true);
    loginItem->setChecked(login->isEnabled());
    // `triggered` rather than `toggled`: it is not emitted by `setChecked()`, so correcting the
    // mark from code cannot start another toggle.
    connect(loginItem, &QAction::triggered, this, [this] { toggleLoginItem(); });
    menu.addSeparator();

    versionLine = menu.addAction(QStringLiteral("Version ") + updatePrompt->runningVersion());
    versionLine->setEnabled(false);
    updateItem = menu.addAction(checkTitle);
    connect(updateItem, &QAction::triggered, this, [this] { updatePrompt->checkNow(); });
    menu.addSeparator();

    QAction* quit = menu.addAction(QStringLiteral("Quit Zorvik"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, [this] {
        if (actions.onQuit)
            actions.onQuit();
    });

    connect(&menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    // The tray icon does not take ownership of its context menu; `trayMenu` keeps it alive.
    tray->setContextMenu(&menu);
}

void MenuBar::toggleLoginItem()
{
    // A checkable action has already flipped its mark when it triggers: the wish is the new mark.
    const bool wanted = loginItem->isChecked();
    // The mark follows the outcome, not the wish: if registering fails, `setEnabled(true)` returns
    // false and the row is unchecked again.
    loginItem->setChecked(login->setEnabled(wanted));
}

void MenuBar::menuWillOpen()
{
    // The autostart file can change outside the application, so the mark is read afresh each time
    // the menu opens.
    loginItem->setChecked(login->isEnabled());
}

void MenuBar::setHotkeyTrouble(const std::optional<QString>& keys, const QString& needs)
{
    // Three cases: no value hides both rows, an empty string gives the general sentence, and other
    // text is named. Keys "F5" with needs "access" read "F5 isn't working — needs access".
    if (keys) {
        const QString trouble = keys->isEmpty() ? QStringLiteral("Keyboard shortcuts aren't working")
                                                : *keys + QStringLiteral(" isn't working");
        hotkeyTrouble->setText(trouble + (needs.isEmpty() ? QString() : QStringLiteral(" — needs ") + needs));
        hotkeyTrouble->setVisible(true);
        hotkeyFix->setVisible(true);
    } else {
        hotkeyTrouble->setVisible(false);
        hotkeyFix->setVisible(false);
    }
}

void MenuBar::refreshStatusLine()
{
    // The row mentions muting whatever the health, unlike the tooltip. With "offline", unhealthy
    // and muted, the row ends in the muted note while the tooltip is just "Zorvik — offline".
    statusLine->setText(statusPrefix + lastStatus + (muted ? mutedSuffix : QString()));
    redrawIcon();
    // The tooltip always says how the brain is; the muted note only while it is healthy.
    tray->setToolTip(QStringLiteral("Zorvik — ") + lastStatus
        + (lastHealthy && muted ? QStringLiteral(" · muted (quiet hours)") : QString())
        + (wakeLearning.isEmpty() ? QString() : u'\n' + wakeLearning));
}

void MenuBar::showWakeLearning(const QString& name, std::optional<double> fraction)
{
    // The fraction is clamped and then cut, not rounded: 0.999 shows 99 and 1.7 shows 100, so 100
    // appears only at completion. Only the first letter of the name is raised, "nova" becoming
    // "Nova".
    wakeLearning = fraction ? QStringLiteral("Learning the name \u201c%1\u201d\u2026 %2 %")
                                  .arg(name.left(1).toUpper() + name.mid(1))
                                  .arg(int(std::clamp(*fraction, 0.0, 1.0) * 100))
                            : QString();
    refreshStatusLine();
}

void MenuBar::redrawIcon()
{
    tray->setIcon(trayIcon(lastHealthy ? std::nullopt : std::optional<QColor>(errorTint())));
}
