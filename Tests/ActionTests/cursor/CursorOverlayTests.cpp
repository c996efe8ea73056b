// SPDX-License-Identifier: Apache-2.0

// The overlay cursor on a real X server with a compositor: the orb is blended over the window below it,
// clicks go through it, our own screen captures do not show it, and captions and guide points appear
// where they should. A white window of this process lies under the cursor.
#include "ZorvikAction/SystemActor.h"
#include "ZorvikAction/cursor/BubbleView.h"
#include "ZorvikAction/cursor/OrbView.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikAction/cursor/linux/X11CursorDesktop.h"
#include "ZorvikAction/linux/X11ActionPlatform.h"
#include "ZorvikAction/linux/X11ScreenCapture.h"
#include "ZorvikAction/linux/X11SyntheticInput.h"
#include "ZorvikKit/Log.h"

#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <future>

namespace {

// A plain white window that counts the presses it gets.
class WhiteWindow final : public QWidget {
public:
    WhiteWindow()
    {
        setWindowTitle(QStringLiteral("White"));
        setAutoFillBackground(true);
        setPalette(QPalette(Qt::white));
    }
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override { presses.append(event->position().toPoint()); }
};

QImage screen()
{
    const auto png = X11ScreenCapture().capturePng();
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

QString describe(QColor c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The orb's amber, shaded: warm, and clearly not the white beneath.
bool isAmber(QColor c)
{
    return c.red() > 200 && c.green() > 110 && c.green() < 215 && c.blue() < 150;
}

bool isWhite(QColor c)
{
    return c.red() >= 253 && c.green() >= 253 && c.blue() >= 253;
}

// Amber glow over white: white in red, tinted in blue.
bool isGlowOverWhite(QColor c)
{
    return c.red() >= 240 && c.blue() < 250 && c.blue() > 60 && !isWhite(c);
}

} // namespace

class CursorOverlayTests : public QObject {
    Q_OBJECT

    WhiteWindow white;
    std::shared_ptr<ZorvikCursorWindow> cursor;
    X11SyntheticInput input;

    QPointF orbCenter() const { return QRectF(cursor->orbWindow()->geometry()).center(); }

private Q_SLOTS:
    void initTestCase()
    {
        white.setGeometry(200, 150, 700, 450);
        white.show();
        QVERIFY(QTest::qWaitForWindowExposed(&white));
        cursor = std::make_shared<ZorvikCursorWindow>(22, std::make_shared<X11CursorDesktop>());
    }

    void theOrbIsBlendedOverTheWindowWhereItWasSent()
    {
        cursor->move(500, 350);
        QTRY_COMPARE(orbCenter(), QPointF(500, 350));
        QVERIFY(QTest::qWaitForWindowExposed(cursor->orbWindow()));
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = screen(), isAmber(shot.pixelColor(500, 350))), 5000);
        // The glow fades into the white window, and the window's clear corners show it untouched.
        const QColor glow = shot.pixelColor(500 + 11 + 2, 350);
        QVERIFY2(isGlowOverWhite(glow), qPrintable(describe(glow)));
        const QColor corner = shot.pixelColor(500 - 46, 350 - 46);
        QVERIFY2(isWhite(corner), qPrintable(describe(corner)));
    }

    void aClickGoesThroughTheOrbToTheWindowBelow()
    {
        cursor->show();
        QTRY_COMPARE(orbCenter(), QPointF(500, 350));
        white.presses.clear();
        using Kind = SyntheticInput::PointerEvent::Kind;
        const QPointF at(500, 350);
        QCOMPARE(input.postPointer({{Kind::move, at}, {Kind::leftDown, at}, {Kind::leftUp, at}}),
            SyntheticInput::Post::sent);
        QTRY_COMPARE(white.presses, QList<QPoint> {QPoint(300, 200)});
    }

    void ourOwnCaptureDoesNotShowTheCursor()
    {
        cursor->show();
        QTRY_VERIFY_WITH_TIMEOUT(isAmber(screen().pixelColor(500, 350)), 5000);
        SystemActor actor(cursor, X11ActionPlatform::create(nullptr));
        const auto png = actor.captureScreen();
        QVERIFY(png);
        const QColor under = QImage::fromData(*png, "PNG").pixelColor(500, 350);
        QVERIFY2(isWhite(under), qPrintable(describe(under)));
        QVERIFY(cursor->orbWindow()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(isAmber(screen().pixelColor(500, 350)), 5000);

        // From another thread, while the main thread goes on.
        auto capture = std::async(std::launch::async, [&] { return actor.captureScreen(); });
        while (capture.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents();
        const auto fromWorker = capture.get();
        QVERIFY(fromWorker);
        const QColor alsoUnder = QImage::fromData(*fromWorker, "PNG").pixelColor(500, 350);
        QVERIFY2(isWhite(alsoUnder), qPrintable(describe(alsoUnder)));
        QTRY_VERIFY(cursor->orbWindow()->isVisible());
    }

    void aCaptionShowsBesideTheTrailingOrb()
    {
        Log::Capture log;
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "400", "300"}), 0);
        cursor->startFollowing();
        QTRY_VERIFY_WITH_TIMEOUT(
            orbCenter().x() > 413 && orbCenter().x() < 415 && orbCenter().y() > 313 && orbCenter().y() < 315, 5000);
        cursor->caption(QStringLiteral("Turn on the lights"), false);
        QVERIFY(cursor->bubbleWindow()->isVisible());
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikCursor][pill] 18 chars @ anchor(")).size(), 1);
        const QRect frame = cursor->bubbleWindow()->geometry();
        // The pill: right of the orb, its middle 16 points below the orb's centre, dark over the white.
        QCOMPARE(frame.left() + 20, int(std::lround(orbCenter().x())) + 11 + 12);
        const QPoint inside(frame.left() + 20 + 4, frame.center().y());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QColor c = screen().pixelColor(inside);
                return c.red() < 180 && c.red() >= c.blue() && c.green() < 180;
            }(),
            5000);
        cursor->clearCaption();
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(screen().pixelColor(inside)), 5000);
    }

    void aGuidePointIsFlownToRingedAndLabelled()
    {
        cursor->startFollowing();
        cursor->point(750, 500, QStringLiteral("Save"), false);
        QTRY_VERIFY_WITH_TIMEOUT(cursor->mode() == ZorvikCursorWindow::Mode::pointing, 5000);
        QCOMPARE(orbCenter(), QPointF(750, 500));
        QTRY_COMPARE(cursor->bubbleWindow()->text(), QStringLiteral("Save"));
        QTRY_VERIFY_WITH_TIMEOUT(isAmber(screen().pixelColor(750, 500)), 5000);
        // Ringed: a light circle 4 points outside the orb.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QColor ring = screen().pixelColor(750 + 11 + 4, 500);
                return ring.red() > 235 && ring.green() > 170 && ring.blue() < 200;
            }(),
            5000);
        // Back to trailing the pointer after the dwell.
        QTRY_VERIFY_WITH_TIMEOUT(cursor->mode() == ZorvikCursorWindow::Mode::following, 5000);
        QVERIFY(!cursor->bubbleWindow()->isVisible());
        cursor->stopFollowing();
        cursor->hide();
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(screen().pixelColor(750, 500)), 5000);
    }
};

QTEST_MAIN(CursorOverlayTests)
#include "CursorOverlayTests.moc"
