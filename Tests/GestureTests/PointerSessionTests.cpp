// SPDX-License-Identifier: Apache-2.0

// The pinch-drag pointer on a real X server: XTest motion, the pointer read back, and the screens from Qt.
#include "ZorvikGesture/PinchDragPointer.h"
#include "ZorvikGesture/linux/ScreenDisplayBounds.h"
#include "ZorvikGesture/linux/XTestSystemPointer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <limits>
#include <thread>

// Runs the dragger against a live X server, with the real pointer and the real screen bounds in
// place of fakes. Each move is read back from the server, which shows what becomes of fractions
// and edges. The expected numbers hold only on a server with a single 1280 by 800 screen.
class PointerSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theScreensAreTheDisplays()
    {
        ScreenDisplayBounds displays;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(displays.activeDisplayBounds(), std::vector<QRectF> {QRectF(screen)});
        // The limits 1279 and 799 used further down rest on this size.
        QCOMPARE(screen, QRect(0, 0, 1280, 800));
        // Any thread may ask.
        std::vector<QRectF> fromElsewhere;
        // Joining before the comparison makes the other thread's result complete and visible here.
        std::thread([&] { fromElsewhere = displays.activeDisplayBounds(); }).join();
        QCOMPARE(fromElsewhere, displays.activeDisplayBounds());
    }

    void thePointerMovesAsIfTheMouseHad()
    {
        XTestSystemPointer pointer;
        QVERIFY(pointer.moveTo(QPointF(321, 123)));
        QCOMPARE(pointer.location(), QPointF(321, 123));
        // Qt's own reading confirms the position independently of the class under test.
        QCOMPARE(QCursor::pos(), QPoint(321, 123));
    }

    void aPinchDragStaysOnTheScreen()
    {
        auto pointer = std::make_shared<XTestSystemPointer>();
        PinchDragPointer dragger(pointer, std::make_shared<ScreenDisplayBounds>());
        QVERIFY(pointer->moveTo(QPointF(1270, 400)));
        QCOMPARE(dragger.move(5.6, -3.36), QPointF(1275.6, 396.64));
        // The server keeps whole pixels and drops the fraction: 1275.6 reads back as 1275,
        // although the dragger returned the exact target.
        QCOMPARE(pointer->location(), QPointF(1275, 396));
        // Starts from the position read back, so y is 396 and the lost 0.64 is not carried over;
        // 1275 + 50 is held at 1279.
        QCOMPARE(dragger.move(50, 0), QPointF(1279, 396));
        QCOMPARE(pointer->location(), QPointF(1279, 396));
        QCOMPARE(dragger.move(-5000, 5000), QPointF(0, 799));
        QCOMPARE(pointer->location(), QPointF(0, 799));
        QCOMPARE(dragger.move(std::numeric_limits<qreal>::quiet_NaN(), 0), std::nullopt);
        QCOMPARE(pointer->location(), QPointF(0, 799));
    }

    void withoutAServerNothingMoves()
    {
        // Constructing it for a display nobody serves must succeed; the failure shows in the
        // calls, as no location and a false return.
        XTestSystemPointer pointer(":4321");
        QCOMPARE(pointer.location(), std::nullopt);
        QVERIFY(!pointer.moveTo(QPointF(1, 1)));
    }
};

// The screens and the cursor position come from Qt's GUI application, so one must exist before the
// tests run.
QTEST_MAIN(PointerSessionTests)
#include "PointerSessionTests.moc"
