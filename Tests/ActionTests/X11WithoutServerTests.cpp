// SPDX-License-Identifier: Apache-2.0

// The X11 back ends when no X server answers: every action fails with its sentence, nothing hangs.
#include "ActionOutcomePrinting.h"
#include "RecordingCursor.h"
#include "ZorvikAction/SystemActor.h"
#include "ZorvikAction/linux/X11Clipboard.h"
#include "ZorvikAction/linux/X11ScreenCapture.h"
#include "ZorvikAction/linux/X11SyntheticInput.h"
#include "ZorvikAction/linux/X11WindowSystem.h"
#include "ZorvikPlatform/linux/X11Connection.h"

#include <QTest>

namespace {

// A display nobody serves.
const QByteArray nowhere = QByteArrayLiteral(":9183");

} // namespace

// Each back end gets the same dead display name and all four are joined in one actor, so a failed
// connection is seen as a caller of the actor would see it.
class X11WithoutServerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyActionFailsWithItsSentence()
    {
        // Precondition: if a server did answer here, the checks below would prove nothing, and a
        // failed QVERIFY leaves the slot at once.
        QVERIFY(!X11Connection::open(nowhere));
        SystemActor::Platform platform;
        platform.input = std::make_shared<X11SyntheticInput>(Clock::system(), nowhere);
        platform.windows = std::make_shared<X11WindowSystem>(nowhere);
        platform.clipboard = std::make_shared<X11Clipboard>(nowhere);
        platform.screen = std::make_shared<X11ScreenCapture>(nowhere);
        SystemActor actor(std::make_shared<RecordingCursor>(), platform);

        // Shared by the four text and key actions. Pasting also needs the clipboard, equally out
        // of reach, yet the event source is what its sentence must name.
        const auto noSource = ActionOutcome::failed(QStringLiteral("no event source"));
        QCOMPARE(actor.typeText(QStringLiteral("hi")), noSource);
        QCOMPARE(actor.pressKey(QStringLiteral("cmd+a")), noSource);
        QCOMPARE(actor.pasteViaClipboard(QStringLiteral("hi")), noSource);
        QCOMPARE(actor.insertTextIntoFocusedField(QStringLiteral("hi")), noSource);
        QCOMPARE(actor.clickAt(10, 20),
            ActionOutcome::failed(
                QStringLiteral("could not clicked at (10, 20) — no event source, so nothing was sent")));
        QCOMPARE(actor.scrollAt(10, 20, QStringLiteral("down"), 3),
            ActionOutcome::failed(
                QStringLiteral("could not scrolled down at (10, 20) — no event source, so nothing was sent")));
        // These two have no sentence to return: a capture comes back empty and the text read is an
        // empty string.
        QVERIFY(!actor.captureScreen());
        QCOMPARE(actor.readScreenText(100), QString());
        // The overlay cursor is ours to move, display or not.
        QVERIFY(actor.moveCursor(10, 20).ok);
        // The back ends are asked directly here, through the pointers `platform` still holds.
        QVERIFY(!platform.windows->frontmostApp());
        QVERIFY(!platform.windows->keyboardFocus().exists);
        QVERIFY(!platform.clipboard->save());
    }
};

// No GUI application is created, so the test program itself needs no display.
QTEST_GUILESS_MAIN(X11WithoutServerTests)
#include "X11WithoutServerTests.moc"
