// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"
#include "ZorvikKit/ShortcutStore.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LoginItem;
class QAction;
class QMenu;
class QSystemTrayIcon;
class Settings;
class UpdatePrompt;
class UrlOpener;

// The application's item in the desktop's tray: a small outlined dot (or the installed application icon) whose menu
// shows the brain's status, a warning when the keyboard shortcuts do not work, Talk and Retry, the shortcut recorder's
// entries, the brain folder, the brain's screens, starting at login, the version, the update check and Quit. It decides
// nothing itself: every row calls one of the actions the coordinator supplies, and the coordinator pushes the status
// in. Main thread only.
class MenuBar : public QObject {
public:
    struct Actions {
        std::function<void()> onTalk;
        std::function<void()> onRetry;
        std::function<void()> onRevealBrain;
        std::function<void()> onQuit;
        std::function<void(const QString& screen)> onScreen;
        std::function<void(ShortcutStore::Which)> onRecordShortcut;
        std::function<void()> onFixHotkey;
    };

    // The screen rows: title and screen name.
    struct ScreenRow {
        QString title;
        QString screen;
    };
    static const QList<ScreenRow>& screenRows();
    // The dot's colour while the brain is offline.
    static const QColor& errorTint();
    // The icon looked up in the desktop's icon theme before our own drawn dot.
    static constexpr const char* themeIconName = "com.zorvik.Zorvik";
    // How long after launch the quiet update check runs.
    static constexpr Clock::Duration quietCheckDelay {90'000};

    // Builds the tray item, its menu and the update prompt, and starts the quiet update check.
    MenuBar(Actions actions, Settings& defaults, std::shared_ptr<LoginItem> login, Clock& clock = Clock::system(),
        std::shared_ptr<UrlOpener> opener = nullptr);
    ~MenuBar() override;

    // With keys, shows the shortcut warning (with what the shortcuts need) and the fix row; without, hides both.
    void setHotkeyTrouble(const std::optional<QString>& keys, const QString& needs = {});
    // Redraws the status row, the dot's tint and its tooltip from the fields below.
    void refreshStatusLine();
    // The menu is about to open.
    void menuWillOpen();
    // While a new wake name is being learned, the tooltip says so under the status, with how far it is ("Learning
    // the name “Nova”… 40 %"); without a fraction the line goes.
    void showWakeLearning(const QString& name, std::optional<double> fraction);

    // The status word shown after "Zorvik: ".
    QString lastStatus = QStringLiteral("starting…");
    // False while the brain is offline.
    bool lastHealthy = true;
    // The brain's quiet hours are on.
    bool muted = false;

    // The rows, for the coordinator's status updates and for tests.
    QSystemTrayIcon* statusItem() const { return tray.get(); }
    QMenu* menu() const { return trayMenu.get(); }
    QAction* statusLine = nullptr;
    QAction* talkItem = nullptr;
    QAction* retryItem = nullptr;
    QAction* updateItem = nullptr;
    QAction* versionLine = nullptr;
    QAction* loginItem = nullptr;
    QAction* hotkeyTrouble = nullptr;
    QAction* hotkeyFix = nullptr;
    UpdatePrompt* updates() const { return updatePrompt.get(); }
    // Whether the dot shows the error tint.
    bool isTinted() const { return !lastHealthy; }

private:
    void build();
    void toggleLoginItem();
    void redrawIcon();

    Actions actions;
    std::shared_ptr<LoginItem> login;
    std::unique_ptr<QMenu> trayMenu;
    std::unique_ptr<QSystemTrayIcon> tray;
    std::unique_ptr<UpdatePrompt> updatePrompt;
    QString wakeLearning; // the tooltip's line under the status, or nothing
};
