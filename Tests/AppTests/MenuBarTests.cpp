// SPDX-License-Identifier: Apache-2.0

#include "Support/App/RecordingUrlOpener.h"
#include "ZorvikApp/LoginItem.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikKit/ManualClock.h"
#include "ZorvikKit/Settings.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A login item whose registration can be made to fail.
class SwitchableLoginItem final : public LoginItem {
public:
    using LoginItem::LoginItem;
    // Read on each registration, so a test can flip it between two triggers of the same row.
    bool refuse = false;

    // The result is the reason for a failure, and nullopt means the item was registered. That is
    // why a negated call reads as success further down.
    std::optional<QString> registerItem() override
    {
        if (refuse)
            return QStringLiteral("not allowed");
        return LoginItem::registerItem();
    }
};

// A real menu bar on harmless surroundings: settings in memory, a clock moved by hand, a temporary
// autostart folder and a recording URL opener. The callbacks only append a word to the call list,
// so even the quit row can be triggered. They capture this, so the object has to stay where it was
// built.
struct Menu {
    Menu()
        : login(std::make_shared<SwitchableLoginItem>(autostart.path(), QStringLiteral("/opt/zorvik/zorvik")))
        , bar(MenuBar::Actions {
                  .onTalk = [this] { calls << QStringLiteral("talk"); },
                  .onRetry = [this] { calls << QStringLiteral("retry"); },
                  .onRevealBrain = [this] { calls << QStringLiteral("reveal"); },
                  .onQuit = [this] { calls << QStringLiteral("quit"); },
                  .onScreen = [this](const QString& screen) { calls << QStringLiteral("screen ") + screen; },
                  .onRecordShortcut =
                      [this](ShortcutStore::Which which) {
                          calls << QStringLiteral("record ") + ShortcutStore::rawValue(which);
                      },
                  .onFixHotkey = [this] { calls << QStringLiteral("fix"); },
              },
              settings, login, clock, std::make_shared<RecordingUrlOpener>())
    {
    }

    // Looks through the rows in order, and through a row's submenu before going on to the next
    // row; deeper levels are not searched. The first exact title wins. An unknown title gives
    // nullptr, which callers use unchecked, so a renamed row crashes the test instead of failing a
    // comparison.
    QAction* row(const QString& title) const
    {
        for (QAction* action : bar.menu()->actions()) {
            if (action->text() == title)
                return action;
            if (action->menu())
                for (QAction* inner : action->menu()->actions())
                    if (inner->text() == title)
                        return inner;
        }
        return nullptr;
    }

    // Visibility is not consulted, so hidden rows are listed too and keep their place in the
    // expected order.
    QStringList titles() const
    {
        QStringList list;
        for (QAction* action : bar.menu()->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }

    ManualClock clock;
    Settings settings {Settings::Storage::Memory};
    QTemporaryDir autostart;
    // Kept as the derived type so that a test can set its refusal flag, and shared with the bar so
    // that both act on the same item.
    std::shared_ptr<SwitchableLoginItem> login;
    QStringList calls;
    // Declared last because members are built in declaration order and the bar's constructor takes
    // the settings, login item and clock above it. It is also destroyed first, while those still
    // exist.
    MenuBar bar;
};

} // namespace

// Each test builds its own menu, sets state through the bar's public members or methods, and reads
// back row texts, the tooltip, the tint or the recorded calls. Only the palette is shared between
// tests, and the test that changes it puts it back.
class MenuBarTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshMenu()
    {
        Menu menu;
        MenuBar& bar = menu.bar;
        // The version row is compared with its own text, so the order check does not depend on the
        // version number; its prefix is checked separately below.
        QCOMPARE(menu.titles(),
            QStringList({"Zorvik: starting…", "-", "", "Fix keyboard shortcuts…", "Talk", "Retry connection",
                "Keyboard Shortcuts", "Reveal brain folder…", "-", "Settings…", "Connections…", "Agent", "Errand…",
                "Last night…", "-", "Start Zorvik at Login", "-", bar.versionLine->text(), "Check for Updates…", "-",
                "Quit Zorvik"}));
        QVERIFY(bar.versionLine->text().startsWith(QStringLiteral("Version ")));
        QVERIFY(!bar.statusLine->isEnabled());
        QVERIFY(!bar.versionLine->isEnabled());
        QVERIFY(!bar.hotkeyTrouble->isVisible());
        QVERIFY(!bar.hotkeyFix->isVisible());
        QCOMPARE(bar.statusItem()->toolTip(), QStringLiteral("Zorvik — starting…"));
        QVERIFY(!bar.isTinted());
        QVERIFY(!bar.loginItem->isChecked());
        QCOMPARE(menu.row(QStringLiteral("Quit Zorvik"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    }

    // The row text and the tooltip follow different rules. The row mentions quiet hours whatever
    // the status, while the tooltip leaves them out when offline. The separators differ as well:
    // two spaces on each side of the dot in the row, one in the tooltip.
    void statusLine_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("healthy");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("ready") << "ready" << true << false << "Zorvik: ready"
                               << "Zorvik — ready";
        QTest::newRow("starting") << "starting…" << true << false << "Zorvik: starting…"
                                  << "Zorvik — starting…";
        QTest::newRow("offline") << "offline" << false << false << "Zorvik: offline"
                                 << "Zorvik — offline";
        QTest::newRow("quiet hours") << "ready" << true << true << "Zorvik: ready  ·  muted (quiet hours)"
                                     << "Zorvik — ready · muted (quiet hours)";
        QTest::newRow("offline in quiet hours")
            << "offline" << false << true << "Zorvik: offline  ·  muted (quiet hours)"
            << "Zorvik — offline";
    }

    void statusLine()
    {
        QFETCH(QString, status);
        QFETCH(bool, healthy);
        QFETCH(bool, muted);
        QFETCH(QString, line);
        QFETCH(QString, tooltip);
        Menu menu;
        menu.bar.lastStatus = status;
        menu.bar.lastHealthy = healthy;
        menu.bar.muted = muted;
        // The three fields are only inputs; this call turns them into the row, the tooltip and the
        // tint.
        menu.bar.refreshStatusLine();
        QCOMPARE(menu.bar.statusLine->text(), line);
        QCOMPARE(menu.bar.statusItem()->toolTip(), tooltip);
        // The tint follows health alone: the quiet hours row is muted but healthy, and stays
        // untinted.
        QCOMPARE(menu.bar.isTinted(), !healthy);
    }

    // While a new wake name is learned, the tooltip says so under the status; the line goes when it is over.
    void wakeLearningShowsUnderTheStatus()
    {
        Menu menu;
        menu.bar.lastStatus = QStringLiteral("ready");
        // The fraction is shown as a whole percentage, 0.404 as 40 %, and the name gets a capital.
        // No refresh call follows, so this one also has to bring the new status into the tooltip.
        menu.bar.showWakeLearning(QStringLiteral("nova"), 0.404);
        QCOMPARE(menu.bar.statusItem()->toolTip(),
            QStringLiteral("Zorvik — ready\nLearning the name \u201cNova\u201d\u2026 40 %"));
        menu.bar.lastStatus = QStringLiteral("offline");
        menu.bar.refreshStatusLine();
        QCOMPARE(menu.bar.statusItem()->toolTip(),
            QStringLiteral("Zorvik — offline\nLearning the name \u201cNova\u201d\u2026 40 %"));
        menu.bar.showWakeLearning(QStringLiteral("nova"), std::nullopt);
        QCOMPARE(menu.bar.statusItem()->toolTip(), QStringLiteral("Zorvik — offline"));
        QCOMPARE(menu.bar.statusLine->text(), QStringLiteral("Zorvik: offline"));
    }

    // The dot stands out from a light panel and from a dark one, whichever palette the desktop has.
    void trayIconShowsOnLightAndDarkPanels_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("window");
        QTest::newRow("light theme") << QColor(Qt::black) << QColor(0xF5, 0xF5, 0xF5);
        QTest::newRow("dark theme") << QColor(0xEE, 0xEE, 0xEE) << QColor(0x2B, 0x2B, 0x2B);
        // The text colour alone would fail here: 0x70 is 112 of 255, a lightness of about 0.44,
        // which is less than 0.5 away from black.
        QTest::newRow("grey on grey") << QColor(0x70, 0x70, 0x70) << QColor(0x80, 0x80, 0x80);
    }

    void trayIconShowsOnLightAndDarkPanels()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, window);
        const QPalette before = QGuiApplication::palette();
        QPalette palette = before;
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Window, window);
        // The palette belongs to the whole application and has to be set before the menu is built,
        // so that the icon is made under it.
        QGuiApplication::setPalette(palette);
        Menu menu;
        const QImage icon = menu.bar.statusItem()->icon().pixmap(22, 22).toImage();
        // Put back before the first check, because a failing check leaves the function at once and
        // the test palette would stay for later tests.
        QGuiApplication::setPalette(before);
        QVERIFY(!icon.isNull());
        // One flat opaque colour cannot pass: white asks for a lightness below 0.5 and black for
        // one above it. The same icon therefore needs both a dark and a light part.
        for (const QColor panel :
            {QColor(Qt::white), QColor(0xF0, 0xF0, 0xF0), QColor(0x20, 0x20, 0x20), QColor(Qt::black)}) {
            QImage shown(icon.size(), QImage::Format_ARGB32);
            shown.fill(panel);
            // Drawing over the panel colour makes transparent pixels equal to the panel, so they
            // add no contrast. The painter is a temporary and ends with this statement, before the
            // pixels are read.
            QPainter(&shown).drawImage(0, 0, icon);
            double farthest = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    farthest = std::max(
                        farthest, double(std::abs(QColor(shown.pixel(x, y)).lightnessF() - panel.lightnessF())));
            // One pixel more than half the lightness scale away is enough. On the 0x20 panel,
            // lightness about 0.13, it has to be lighter than about 0.63.
            QVERIFY2(farthest > 0.5, qPrintable(panel.name()));
        }
    }

    void hotkeyTroubleShowsAndHides()
    {
        Menu menu;
        menu.bar.setHotkeyTrouble(QStringLiteral("Ctrl+Alt"), QStringLiteral("the X server's RECORD extension"));
        QVERIFY(menu.bar.hotkeyTrouble->isVisible());
        QVERIFY(menu.bar.hotkeyFix->isVisible());
        QVERIFY(!menu.bar.hotkeyTrouble->isEnabled());
        QCOMPARE(menu.bar.hotkeyTrouble->text(),
            QStringLiteral("Ctrl+Alt isn't working — needs the X server's RECORD extension"));
        // An empty name is not the same as no trouble: the rows stay up with a general wording,
        // and only nullopt hides them.
        menu.bar.setHotkeyTrouble(QString(), QStringLiteral("an X11 session"));
        QCOMPARE(
            menu.bar.hotkeyTrouble->text(), QStringLiteral("Keyboard shortcuts aren't working — needs an X11 session"));
        menu.bar.setHotkeyTrouble(std::nullopt);
        QVERIFY(!menu.bar.hotkeyTrouble->isVisible());
        QVERIFY(!menu.bar.hotkeyFix->isVisible());
    }

    void rowsCallTheirActions()
    {
        Menu menu;
        // The order here is the order of the expected calls below. The hold and the start-and-stop
        // rows sit in a submenu, where the lookup finds them too.
        for (const char* title :
            {"Talk", "Retry connection", "Reveal brain folder…", "Fix keyboard shortcuts…", "Hold to talk…",
                "Start and stop…", "Settings…", "Connections…", "Agent", "Errand…", "Last night…", "Quit Zorvik"})
            menu.row(QString::fromUtf8(title))->trigger();
        QCOMPARE(menu.calls,
            QStringList({"talk", "retry", "reveal", "fix", "record hold", "record toggle", "screen settings",
                "screen connections", "screen agent", "screen errand", "screen brief", "quit"}));
    }

    void loginRowFollowsTheRealRegistration()
    {
        Menu menu;
        QAction* row = menu.bar.loginItem;
        // Triggering a checkable row flips its mark before any handler runs, so the mark alone
        // proves nothing; the login item is asked as well.
        row->trigger();
        QVERIFY(row->isChecked());
        QVERIFY(menu.login->isEnabled());
        row->trigger();
        QVERIFY(!row->isChecked());
        QVERIFY(!menu.login->isEnabled());

        menu.login->refuse = true;
        // The click flips the mark on and the registration fails, so the menu has to take the mark
        // off again.
        row->trigger();
        QVERIFY(!row->isChecked());

        // Registered behind the menu's back: the mark is right when the menu opens.
        menu.login->refuse = false;
        QVERIFY(!menu.login->registerItem());
        menu.bar.menuWillOpen();
        QVERIFY(row->isChecked());
    }
};

// The menu, icon and palette need a GUI application, so the guiless main used for plain file tests
// would not do.
QTEST_MAIN(MenuBarTests)
#include "MenuBarTests.moc"
