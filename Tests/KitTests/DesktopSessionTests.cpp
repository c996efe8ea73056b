// SPDX-License-Identifier: Apache-2.0

// What a login session lets the assistant do, and the sentence for each thing it does not.
#include "ZorvikKit/DesktopSession.h"

#include <QTest>

// Both types are used as columns of test data, which Qt keeps in its meta-type system. The
// declarations have to stand at global scope, ahead of their first use in addColumn() and QFETCH.
Q_DECLARE_METATYPE(DesktopSession)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The sentences are written out in full here and not taken from DesktopSession, so a change of
// wording there fails the test until it is made here as well.
const QString wayland = QStringLiteral(
    "This is a Wayland session, so my keyboard shortcuts, typing and clicking won't work — log into an Xorg session "
    "for them; until then, press Talk in the tray or type a turn.");
const QString noRecord = QStringLiteral("The X server has no RECORD extension, so my keyboard shortcuts can't hear "
                                        "your keys — press Talk in the tray or type a turn instead.");
const QString noXTest = QStringLiteral("The X server has no XTest extension, so I can't type or click for you — I can "
                                       "still listen, answer and point things out.");
const QString noAccessibility = QStringLiteral(
    "The accessibility bus is switched off, so I can't read text on screen or press buttons for you — turn on "
    "assistive technologies in your desktop's accessibility settings and restart me; talking and typing a turn still "
    "work.");

} // namespace

// Checks how a session is judged from environment variables, and what is then said about it. The
// first pair of functions feeds isWayland() made-up environments; the second builds DesktopSession
// values by hand and compares the list of sentences and the one thing the shortcuts need. Each
// _data function fills the table for the test of the same name, which runs once for every row.
class DesktopSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waylandIsRecognised_data()
    {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<bool>("isWayland");
        QTest::newRow("Xorg") << "x11"
                              << "" << false;
        // Without any hint the session is taken not to be Wayland.
        QTest::newRow("nothing said") << ""
                                      << "" << false;
        QTest::newRow("Wayland") << "wayland"
                                 << "wayland-0" << true;
        // The capital letter shows that case is ignored, and the missing display shows that the
        // type alone is enough.
        QTest::newRow("type only") << "Wayland"
                                   << "" << true;
        // The other way round: a Wayland display decides it although the type names something
        // else.
        QTest::newRow("display only (XWayland under a tty login)") << "tty"
                                                                   << "wayland-1" << true;
    }

    void waylandIsRecognised()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(bool, isWayland);
        // Starts empty, so the session in which the tests run has no influence on the result.
        QProcessEnvironment env;
        // Present in every row: an X display does not rule out Wayland, since XWayland provides
        // one too.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        // An empty column leaves the variable out altogether instead of setting it to nothing.
        if (!sessionType.isEmpty())
            env.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
        if (!waylandDisplay.isEmpty())
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
        QCOMPARE(DesktopSession::isWayland(env), isWayland);
    }

    void eachMissingFactHasItsSentence_data()
    {
        QTest::addColumn<DesktopSession>("session");
        QTest::addColumn<QStringList>("sentences");
        QTest::addColumn<std::optional<QString>>("shortcutsNeed");
        // A default session lacks nothing. The rows below name only the fields in which they
        // differ from that.
        QTest::newRow("everything") << DesktopSession {} << QStringList {} << std::optional<QString>();
        QTest::newRow("Wayland") << DesktopSession {.wayland = true} << QStringList {wayland}
                                 << std::optional(DesktopSession::x11Session);
        // XWayland may lack RECORD and XTest as well; the session is the one thing to change.
        QTest::newRow("Wayland hides the X server's gaps")
            << DesktopSession {.wayland = true, .record = false, .xtest = false} << QStringList {wayland}
            << std::optional(DesktopSession::x11Session);
        QTest::newRow("no RECORD") << DesktopSession {.record = false} << QStringList {noRecord}
                                   << std::optional(DesktopSession::recordExtension);
        // Gets a sentence but no shortcuts need: XTest is for typing and clicking, while the
        // shortcuts depend on RECORD.
        QTest::newRow("no XTest") << DesktopSession {.xtest = false} << QStringList {noXTest}
                                  << std::optional<QString>();
        QTest::newRow("accessibility off")
            << DesktopSession {.accessibilityBus = false} << QStringList {noAccessibility} << std::optional<QString>();
        // The order is fixed: RECORD, XTest, then accessibility. The shortcuts need names RECORD
        // alone.
        QTest::newRow("all missing, in order")
            << DesktopSession {.record = false, .xtest = false, .accessibilityBus = false}
            << QStringList {noRecord, noXTest, noAccessibility} << std::optional(DesktopSession::recordExtension);
        // Wayland silences only the X server's sentences. The accessibility bus is a separate
        // matter and is still reported.
        QTest::newRow("Wayland without accessibility")
            << DesktopSession {.wayland = true, .accessibilityBus = false} << QStringList {wayland, noAccessibility}
            << std::optional(DesktopSession::x11Session);
    }

    void eachMissingFactHasItsSentence()
    {
        QFETCH(DesktopSession, session);
        QFETCH(QStringList, sentences);
        QFETCH(std::optional<QString>, shortcutsNeed);
        // Compares length and order too, so an extra or misplaced sentence fails.
        QCOMPARE(session.sentences(), sentences);
        QCOMPARE(session.shortcutsNeed(), shortcutsNeed);
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(DesktopSessionTests)
#include "DesktopSessionTests.moc"
