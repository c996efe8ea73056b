// SPDX-License-Identifier: Apache-2.0

// The X11 connection helper and the desktop's windows as X11Desktop reports them, on a bare X server.
#include "ZorvikPlatform/linux/X11Desktop.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace {

// Walks the windows from the front, so the frontmost one with exactly this title wins and a
// smaller index means closer to the viewer. When nothing matches, index keeps the value the caller
// gave it.
std::optional<X11Desktop::Window> findTitled(X11Desktop& desktop, const QString& title, int* index = nullptr)
{
    const auto windows = desktop.windowsFrontToBack();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (desktop.title(windows[i].client) == title) {
            if (index)
                *index = int(i);
            return windows[i];
        }
    }
    return std::nullopt;
}

} // namespace

class X11DesktopTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Relies on no X server listening on display 9183 of the test machine.
    void aDisplayNobodyServesGivesNoConnection() { QVERIFY(!X11Connection::open(":9183")); }

    void propertiesAndAtoms()
    {
        auto x11 = X11Connection::open();
        QVERIFY(x11);
        QVERIFY(!x11->isBroken());
        // The screen size is a precondition of the session: a server started with another size
        // fails here.
        QCOMPARE(x11->rootFrame(), QRect(0, 0, 1280, 800));

        const xcb_atom_t name = x11->atom("ZORVIK_PROBE");
        QVERIFY(name != XCB_ATOM_NONE);
        QCOMPARE(x11->atom("ZORVIK_PROBE"), name);
        // A name must give the same atom whether it is asked for alone, again or in a batch, and
        // the batch answers in the order of its names.
        QCOMPARE(x11->atoms({"ZORVIK_PROBE", "ZORVIK_PROBE_LIST"}).front(), name);
        QCOMPARE(x11->atomName(name), QByteArray("ZORVIK_PROBE"));

        const QByteArray text = QStringLiteral("héllo ✓").toUtf8();
        // Format 8 makes the length a count of bytes, not characters: these 7 characters take 10
        // bytes in UTF-8.
        xcb_change_property(x11->raw(), XCB_PROP_MODE_REPLACE, x11->root(), name, x11->atom("UTF8_STRING"), 8,
            uint32_t(text.size()), text.constData());
        const uint32_t list[] = {7, 8, 9};
        const xcb_atom_t listName = x11->atom("ZORVIK_PROBE_LIST");
        xcb_change_property(x11->raw(), XCB_PROP_MODE_REPLACE, x11->root(), listName, XCB_ATOM_CARDINAL, 32, 3, list);
        // The property changes above are unchecked requests that are only queued, so a failure
        // would not show at those calls.
        QVERIFY(x11->sync());
        QCOMPARE(x11->text(x11->root(), name), QStringLiteral("héllo ✓"));
        QCOMPARE(x11->values(x11->root(), listName, XCB_ATOM_CARDINAL), (std::vector<quint32> {7, 8, 9}));
        // Three values of 32 bits give 12 bytes.
        QCOMPARE(x11->property(x11->root(), listName)->data.size(), 12);
        QVERIFY(x11->values(x11->root(), listName, XCB_ATOM_ATOM).empty()); // of another type
        QVERIFY(!x11->property(x11->root(), x11->atom("ZORVIK_ABSENT")));
    }

    void windowsTheirOwnersAndTheKeyboard()
    {
        QWidget back;
        back.setWindowTitle(QStringLiteral("ProbeBack"));
        back.setGeometry(50, 60, 200, 100);
        back.show();
        // The back window is on screen before the front one is created, which settles their
        // stacking order for the index check below.
        QVERIFY(QTest::qWaitForWindowExposed(&back));
        QWidget front;
        front.setWindowTitle(QStringLiteral("ProbeFront"));
        front.setGeometry(100, 100, 200, 100);
        front.show();
        QVERIFY(QTest::qWaitForWindowExposed(&front));

        X11Desktop desktop(X11Connection::open());
        int backIndex = -1;
        int frontIndex = -1;
        std::optional<X11Desktop::Window> found;
        // The desktop reads over a connection of its own, so the window may take a moment to
        // appear there.
        QTRY_VERIFY((found = findTitled(desktop, QStringLiteral("ProbeBack"), &backIndex)).has_value());
        QVERIFY(findTitled(desktop, QStringLiteral("ProbeFront"), &frontIndex));
        QVERIFY(frontIndex < backIndex);
        // With no window manager there is no border or title bar, so the frame is exactly the
        // geometry asked for.
        QCOMPARE(found->frame, QRect(50, 60, 200, 100));
        QCOMPARE(desktop.processId(found->client), qint32(QCoreApplication::applicationPid()));
        QVERIFY(!desktop.windowClass(found->client)->className.isEmpty());
        QCOMPARE(desktop.layer(found->client, found->overrideRedirect), 0);
        QCOMPARE(desktop.clientOf(found->client), found->client);

        // Activating the window at the back shows that the keyboard follows the activation and is
        // not just reported for the frontmost window.
        QVERIFY(desktop.activate(found->client));
        QCOMPARE(desktop.keyboardWindow(), found->client);
        // Without a window manager the active window is the one holding the keyboard.
        QCOMPARE(desktop.activeWindow(), found->client);
    }
};

QTEST_MAIN(X11DesktopTests)
#include "X11DesktopTests.moc"
