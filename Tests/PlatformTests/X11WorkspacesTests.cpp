// SPDX-License-Identifier: Apache-2.0

// A window of ours on every workspace of a real window manager, also after another window manager takes over.
// (While the window is shown its _NET_WM_STATE belongs to the window manager, which may or may not list
// "sticky" there; what counts is where the window shows.)
#include "ZorvikPlatform/linux/X11Connection.h"
#include "ZorvikPlatform/linux/X11Workspaces.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

namespace {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

class X11WorkspacesTests : public QObject {
    Q_OBJECT

    std::shared_ptr<X11Connection> x11 = X11Connection::open();

    quint32 cardinal(xcb_window_t window, const char* name)
    {
        const auto values = x11->values(window, x11->atom(name), XCB_ATOM_CARDINAL);
        return values.empty() ? 0 : values.front();
    }

    bool viewable(xcb_window_t window)
    {
        auto attributes = X11Connection::own(
            xcb_get_window_attributes_reply(x11->raw(), xcb_get_window_attributes(x11->raw(), window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Whether the window sits in a frame made by the client that owns `manager`.
    bool framedBy(xcb_window_t window, xcb_window_t manager)
    {
        auto tree = X11Connection::own(xcb_query_tree_reply(x11->raw(), xcb_query_tree(x11->raw(), window), nullptr));
        const uint32_t client = ~xcb_get_setup(x11->raw())->resource_id_mask;
        return tree && tree->parent != x11->root() && (tree->parent & client) == (manager & client);
    }

    // The window of the window manager in charge of the screen.
    xcb_window_t managerSelectionOwner()
    {
        const xcb_atom_t selection = x11->atom("WM_S0");
        auto owner = X11Connection::own(
            xcb_get_selection_owner_reply(x11->raw(), xcb_get_selection_owner(x11->raw(), selection), nullptr));
        return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
    }

    // Switches workspace and tells whether the window is shown there.
    bool shownOnWorkspace(xcb_window_t window, int workspace)
    {
        if (!xdotool({"set_desktop", QString::number(workspace)}))
            return false;
        if (!QTest::qWaitFor([&] { return cardinal(x11->root(), "_NET_CURRENT_DESKTOP") == quint32(workspace); }, 5000))
            return false;
        // Switching hides the windows of the other workspaces; ours must stay or come back at once.
        return QTest::qWaitFor([&] { return viewable(window); }, 2000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(x11);
        QVERIFY(cardinal(x11->root(), "_NET_NUMBER_OF_DESKTOPS") >= 3);
    }

    void aPanelStaysOnEveryWorkspace()
    {
        // The flags of the HUD's panels: a frameless tool window above the others.
        QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel.setGeometry(100, 100, 200, 80);
        panel.show();
        const auto window = xcb_window_t(panel.winId());
        QTRY_VERIFY_WITH_TIMEOUT(viewable(window), 5000);
        X11Workspaces::showOnEvery(window, *x11);
        QTRY_COMPARE_WITH_TIMEOUT(cardinal(window, "_NET_WM_DESKTOP"), 0xFFFFFFFFu, 5000);
        QVERIFY(shownOnWorkspace(window, 2));
        QVERIFY(shownOnWorkspace(window, 1));

        // A window manager that takes over from the first finds the window where it was: on every workspace.
        const xcb_window_t first = managerSelectionOwner();
        QVERIFY(first != XCB_WINDOW_NONE);
        QProcess replacement;
        replacement.start(QStringLiteral("openbox"), {"--replace", "--sm-disable"});
        QVERIFY(replacement.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const xcb_window_t now = managerSelectionOwner();
                return now != XCB_WINDOW_NONE && now != first;
            }(),
            10000);
        // The new one has the window once it sits in a frame of the new one's.
        QTRY_VERIFY_WITH_TIMEOUT(framedBy(window, managerSelectionOwner()), 10000);
        QCOMPARE(cardinal(window, "_NET_WM_DESKTOP"), 0xFFFFFFFFu);
        QVERIFY(shownOnWorkspace(window, 3));
        QVERIFY(shownOnWorkspace(window, 0));
        QCOMPARE(cardinal(window, "_NET_WM_DESKTOP"), 0xFFFFFFFFu);
        replacement.terminate();
        replacement.waitForFinished(5000);
    }
};

QTEST_MAIN(X11WorkspacesTests)
#include "X11WorkspacesTests.moc"
