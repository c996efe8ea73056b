// SPDX-License-Identifier: Apache-2.0

// The notch dashboard's window under a window manager with workspaces: shown on every one of them.
#include "ZorvikHUD/notch/NotchDashboardWindow.h"
#include "ZorvikPlatform/linux/X11Connection.h"

#include <QProcess>
#include <QTest>

// Shows the dashboard's real X11 window, then moves the window manager through four workspaces
// with xdotool and checks after each move that the X server still reports the window as viewable.
class NotchDashboardWorkspacesTests : public QObject {
    Q_OBJECT

    std::shared_ptr<X11Connection> x11 = X11Connection::open();

    // A missing property reads as 0 as well. The test visits the non-zero workspaces first, so it
    // would fail there and not pass by accident.
    quint32 currentWorkspace()
    {
        const auto values = x11->values(x11->root(), x11->atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
        return values.empty() ? 0 : values.front();
    }

    bool viewable(xcb_window_t window)
    {
        auto attributes = X11Connection::own(
            xcb_get_window_attributes_reply(x11->raw(), xcb_get_window_attributes(x11->raw(), window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

private Q_SLOTS:
    void theDashboardIsOnEveryWorkspace()
    {
        QVERIFY(x11);
        NotchDashboardWindow dashboard(QRect(400, 0, 480, 60));
        dashboard.show();
        const auto window = xcb_window_t(dashboard.winId());
        QTRY_VERIFY_WITH_TIMEOUT(viewable(window), 5000);
        for (const quint32 workspace : {2u, 1u, 3u, 0u}) {
            QVERIFY(QProcess::execute(QStringLiteral("xdotool"), {"set_desktop", QString::number(workspace)}) == 0);
            // Waits until the switch is reported; before that the window could still count as
            // viewable on the workspace being left.
            QTRY_COMPARE_WITH_TIMEOUT(currentWorkspace(), workspace, 5000);
            QVERIFY2(QTest::qWaitFor([&] { return viewable(window); }, 2000), qPrintable(QString::number(workspace)));
        }
    }
};

QTEST_MAIN(NotchDashboardWorkspacesTests)
#include "NotchDashboardWorkspacesTests.moc"
