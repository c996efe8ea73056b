// SPDX-License-Identifier: Apache-2.0

#include "HUD/FakePointerWatch.h"
#include "HUD/FakeScreens.h"
#include "ZorvikHUD/HUD.h"
#include "ZorvikHUD/classic/HUDPalette.h"
#include "ZorvikHUD/classic/NotchHUDView.h"
#include "ZorvikKit/Log.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Checks the classic notch pill from its arithmetic up to its behaviour. The static functions for
// widths, frames, zones, scales and state looks are called directly with numbers that can be
// worked out by hand, while the later tests build a whole HUD on a fake set of screens and a fake
// pointer watch. The HUD reads the pointer's place from the screens, so a test first sets
// screens.pointer and then calls pointer.move() to make the HUD look. Its results are read from
// hud.view() and, for hovering, from the captured log. The metatype declarations let these types
// travel through Qt Test's data columns.
Q_DECLARE_METATYPE(HUD::State)
Q_DECLARE_METATYPE(HUDMotion)
Q_DECLARE_METATYPE(std::optional<double>)

class ClassicHUDTests : public QObject {
    Q_OBJECT

    FakeScreens screens;
    FakePointerWatch pointer;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row. Screens changed
    // or removed by one test are therefore back for the next: one plain 1280 by 800 display with
    // the pointer at (900, 600), well outside the hover zone.
    void init()
    {
        screens = FakeScreens();
        screens.displays = {FakeScreens::plain(QRect(0, 0, 1280, 800))};
        screens.pointer = QPoint(900, 600);
    }

    void pillWidths_data()
    {
        // The column type must match the streamed type exactly, so an absent caption is streamed
        // as an empty optional<double> and each width as a double.
        QTest::addColumn<std::optional<double>>("caption");
        QTest::addColumn<double>("width");
        QTest::newRow("empty") << std::optional<double>() << 92.0;
        // The caption is rounded up to whole points before the fixed 97 are added: 40.2 becomes
        // 41, and 41 + 97 = 138. Writing 16.0 makes the sum a double, as the width column demands.
        QTest::newRow("short") << std::optional(40.2) << 41 + 81 + 16.0;
        // A 900-point caption counts as 460, which gives 460 + 97 = 557.
        QTest::newRow("capped at 460") << std::optional(900.0) << 557.0;
    }

    void pillWidths()
    {
        QFETCH(std::optional<double>, caption);
        QFETCH(double, width);
        QCOMPARE(NotchHUDView::pillWidthFor(caption), width);
    }

    void captionsAreTrimmedBeforeMeasuring()
    {
        NotchHUDView pill(QString(), screens);
        // A caption of nothing but white space counts as no caption, so the pill keeps its empty
        // width of 92 and not 97 plus the width of the blanks.
        QCOMPARE(pill.pillWidth(QStringLiteral("  \n ")), 92.0);
        const double word = QFontMetricsF(pill.captionFont()).horizontalAdvance(QStringLiteral("Listening"));
        QCOMPARE(pill.pillWidth(QStringLiteral("  Listening\n")), std::ceil(word) + 97);
    }

    void geometry()
    {
        // The window is 12 points larger than the pill on every side, so 116 by 66 leaves a pill
        // of 92 by 42. The orb, spinner, bars and caption are given in the pill's own coordinates:
        // the orb's y of 21 is half of 42, and the 32-point spinner starts 16 points left of and
        // above the orb's centre.
        const auto g = NotchHUDView::geometryFor(QSizeF(116, 66), true);
        QCOMPARE(g.pill, QRectF(12, 12, 92, 42));
        QCOMPARE(g.orbCentre, QPointF(26, 21));
        QCOMPARE(g.spinner, QRectF(10, 5, 32, 32));
        QCOMPARE(g.barCentres, (QList<QPointF> {{47.5, 21}, {54.5, 21}, {61.5, 21}, {68.5, 21}}));
        QVERIFY(!g.caption); // an empty pill leaves the caption no room
        QVERIFY(g.glow);
        // The glow's centre is a fraction of the pill and not a point in it: 26 of 92 across and
        // half way down.
        QCOMPARE(g.glow->first, QPointF(26.0 / 92, 0.5));

        const auto wide = NotchHUDView::geometryFor(QSizeF(300, 66), true);
        // The pill is 300 - 24 = 276 wide and the caption gets what the fixed 97 points leave,
        // 179. Its 17-point line is centred in the height of 42, hence (42 - 17) / 2 = 12.5.
        QCOMPARE(wide.caption, QRectF(81, 12.5, 300 - 24 - 97, 17));
        QVERIFY(!NotchHUDView::geometryFor(QSizeF(300, 66), false).caption);

        // Bounds under 24 points give an empty pill and no glow.
        const auto tiny = NotchHUDView::geometryFor(QSizeF(20, 66), true);
        // 20 - 24 would be -4, so the width has to stop at zero. The glow's centre is divided by
        // that width, which is why there is none here.
        QCOMPARE(tiny.pill.width(), 0.0);
        QVERIFY(!tiny.glow);
        // A pill under 30 points tall rounds its bottom by half its height.
        const auto flat = NotchHUDView::geometryFor(QSizeF(200, 44), false);
        QCOMPARE(flat.mask.boundingRect(), QRectF(0, 0, 176, 20));
        // The top corners are square, so a point 1 in from the corner belongs to the mask. The
        // bottom corners have a radius of 20 / 2 = 10, which cuts off the matching point at the
        // bottom.
        QVERIFY(flat.mask.contains(QPointF(1, 1)));
        QVERIFY(!flat.mask.contains(QPointF(1, 19.5)));
    }

    void windowFrames()
    {
        // Without a housing the pill's top sits 3 points above the screen's top edge.
        QCOMPARE(NotchHUDView::windowFrame(FakeScreens::plain(QRect(0, 0, 1280, 800)), 92), QRect(582, -15, 116, 66));
        // With the 32-point housing the pill's top is at 32 - 3 = 29, and the window's 12-point
        // margin puts the frame at 17. The middle of 660 to 852 is 756, and 756 - 116 / 2 = 698.
        QCOMPARE(NotchHUDView::windowFrame(FakeScreens::notched(QRect(0, 0, 1512, 982), 32, 660, 852), 92),
            QRect(698, 17, 116, 66));
        // A display that doesn't start at the origin shifts the frame with it: the middle is 1280
        // + 500 = 1780, less half of 224 is 1668, and the top is 100 - 15 = 85.
        QCOMPARE(
            NotchHUDView::windowFrame(FakeScreens::plain(QRect(1280, 100, 1000, 700)), 200), QRect(1668, 85, 224, 66));
    }

    void stateTable_data()
    {
        QTest::addColumn<HUD::State>("state");
        QTest::addColumn<QColor>("palette");
        QTest::addColumn<HUDMotion>("motion");
        QTest::newRow("idle") << HUD::State::idle << HUDPalette::blue()
                              << HUDMotion {0.99, 1.035, 3.4, false, 0, 1.4, false};
        QTest::newRow("listening") << HUD::State::listening << HUDPalette::blue()
                                   << HUDMotion {0.975, 1.06, 1.7, true, 0.55, 1.15, false};
        QTest::newRow("thinking") << HUD::State::thinking << HUDPalette::amber()
                                  << HUDMotion {0.985, 1.05, 1.15, true, 0.26, 0.9, true};
        QTest::newRow("speaking") << HUD::State::speaking << HUDPalette::green()
                                  << HUDMotion {0.99, 1.045, 0.95, true, 1.0, 0.62, false};
        QTest::newRow("acting") << HUD::State::acting << HUDPalette::violet()
                                << HUDMotion {0.98, 1.05, 1.35, true, 0.72, 0.8, false};
        // The error look repeats the idle numbers except for the first two, which are equal here.
        QTest::newRow("error") << HUD::State::error << HUDPalette::red()
                               << HUDMotion {1.0, 1.0, 3.4, false, 0, 1.4, false};
    }

    void stateTable()
    {
        QFETCH(HUD::State, state);
        QFETCH(QColor, palette);
        QFETCH(HUDMotion, motion);
        QCOMPARE(HUD::paletteColor(state), palette);
        QCOMPARE(HUD::motion(state), motion);
    }

    void levels()
    {
        // The scale grows by 0.16 over a level from 0 to 1, so 0.5 gives 1 + 0.08. Levels outside
        // that range are clamped to its ends.
        QCOMPARE(HUD::coreScale(0.5), 1.08);
        QCOMPARE(HUD::coreScale(-1), 1.0);
        QCOMPARE(HUD::coreScale(3), 1.16);
        QCOMPARE(HUD::coreScale(1), 1.16);
        // NaN fails every comparison and could slip through a plain clamp, so it has its own
        // check: it must give the resting scale of 1.0.
        QCOMPARE(HUD::coreScale(std::nan("")), 1.0);
    }

    void zones()
    {
        const HUDScreen screen = FakeScreens::plain(QRect(0, 0, 1280, 800));
        // The zone is 280 wide around the display's middle, 640 - 140 = 500. With the flag set it
        // grows by 14 points on every side, which also takes it above the screen's top edge.
        QCOMPARE(HUD::hoverZone(screen, false), QRectF(500, 0, 280, 92));
        QCOMPARE(HUD::hoverZone(screen, true), QRectF(486, -14, 308, 120));
    }

    // A state on a new display builds the pill but shows nothing; show brings it in with the state's look.
    void setBuildsWithoutShowing()
    {
        HUD hud(screens, pointer);
        hud.set(HUD::State::speaking);
        QVERIFY(hud.view());
        QVERIFY(!hud.view()->isVisible());
        QCOMPARE(hud.view()->windowOpacity(), 0.0);
        QCOMPARE(hud.view()->paletteTarget(), HUDPalette::green());
        hud.show();
        QVERIFY(hud.view()->isVisible());
        QCOMPARE(hud.alphaTarget(), 1.0);
        QVERIFY(hud.view()->motion().barsActive);
        QVERIFY(!hud.view()->spinnerShown());
        QCOMPARE(hud.view()->geometry(), QRect(582, -15, 116, 66));
        hud.level(0.5);
        QCOMPARE(hud.view()->coreScaleTarget(), 1.08);
    }

    // At rest the pill stays dimmed; near it, it brightens and shows the hint; away again, dims and clears.
    void restAndHover()
    {
        // The capture is opened before the HUD is made, so that lines logged while the HUD sets
        // itself up are kept too.
        Log::Capture log;
        HUD hud(screens, pointer);
        hud.caption(QStringLiteral("Hello"));
        hud.rest();
        QVERIFY(hud.isResting());
        // Resting forgets the caption set just before; it is not merely hidden.
        QCOMPARE(hud.currentCaption(), QString());
        QCOMPARE(hud.alphaTarget(), HUD::restingAlpha);
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][hover] tracking installed (global=true, local=true)")));

        // Move the fake pointer first and call move() second: the call carries no position.
        screens.pointer = QPoint(640, 40);
        pointer.move();
        QVERIFY(hud.isHovering());
        QCOMPARE(hud.alphaTarget(), 1.0);
        QCOMPARE(hud.view()->caption(), QStringLiteral("Zorvik  ·  Ctrl+Alt to talk"));
        // The hint names the bound shortcut.
        hud.setHoldKeys({QStringLiteral("Super"), QStringLiteral("K")});
        QCOMPARE(hud.hoverHint(), QStringLiteral("Zorvik  ·  Super+K to talk"));
        // With no keys bound the hint shrinks to the bare name, without the separator or an empty
        // shortcut.
        hud.setHoldKeys({});
        QCOMPARE(hud.hoverHint(), QStringLiteral("Zorvik"));
        hud.setHoldKeys({QStringLiteral("Ctrl"), QStringLiteral("Alt")});
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][hover] monitor IS delivering mouse-moved events ✓")));
        QVERIFY(log.contains(
            QStringLiteral("[ZorvikApp][hover] ENTER mouse={640, 40} zone={{500, 0}, {280, 92}} state=idle")));

        // 10 points outside the zone still counts while near; 15 points outside does not.
        screens.pointer = QPoint(640, 102);
        // While hovering, the larger zone applies. It reaches down to 92 + 14 = 106, so 102 is
        // still inside and 107 is not. The gap between the two zones keeps a pointer on the edge
        // from flickering in and out.
        pointer.move();
        QVERIFY(hud.isHovering());
        screens.pointer = QPoint(640, 107);
        pointer.move();
        QVERIFY(!hud.isHovering());
        QCOMPARE(hud.alphaTarget(), HUD::restingAlpha);
        QCOMPARE(hud.view()->caption(), QString());
        // Counting the lines, and not just looking for one, also catches a leave that is logged
        // twice.
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp][hover] leave mouse={640, 107}")).size(), 1);
    }

    // The hint only stands in for a caption when the HUD has nothing to say: while it is thinking,
    // hovering brightens the pill but leaves the working caption in place.
    void hoverWhileThinkingKeepsTheCaption()
    {
        HUD hud(screens, pointer);
        hud.show();
        hud.set(HUD::State::thinking);
        hud.caption(QStringLiteral("Working"));
        screens.pointer = QPoint(640, 40);
        pointer.move();
        QVERIFY(hud.isHovering());
        QCOMPARE(hud.view()->caption(), QStringLiteral("Working"));
        screens.pointer = QPoint(0, 700);
        pointer.move();
        QCOMPARE(hud.alphaTarget(), 1.0); // shown, not resting: full on leaving
    }

    // A caption set while idle and hovered is cleared on leaving, but the next show puts it back.
    void captionComesBackOnShow()
    {
        HUD hud(screens, pointer);
        hud.show();
        screens.pointer = QPoint(640, 40);
        pointer.move();
        hud.caption(QStringLiteral("Ready when you are"));
        screens.pointer = QPoint(0, 700);
        pointer.move();
        // The view's caption is what the pill shows now, and currentCaption is what the HUD
        // remembers. Leaving clears the first and keeps the second, and show copies it back.
        QCOMPARE(hud.view()->caption(), QString());
        QCOMPARE(hud.currentCaption(), QStringLiteral("Ready when you are"));
        hud.show();
        QCOMPARE(hud.view()->caption(), QStringLiteral("Ready when you are"));
    }

    void withoutScreensNothingMoves()
    {
        // With neither a display nor a main index there is no zone to test the pointer against, so
        // show and move must both cope with a missing screen.
        screens.displays.clear();
        screens.mainIndex.reset();
        HUD hud(screens, pointer);
        hud.show();
        pointer.move();
        QVERIFY(!hud.isHovering());
    }

    void withoutPointerWatch()
    {
        Log::Capture log;
        pointer.available = false;
        HUD hud(screens, pointer);
        hud.show();
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][hover] tracking installed (global=false, local=false)")));
    }

    void snapshots()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("idle.png"));
        HUD hud(screens, pointer);
        hud.renderShot(HUD::State::idle, QString(), QColor(Qt::white), path);
        QVERIFY(!hud.view()); // nothing of this display was built
        QImage shot(path);
        QVERIFY(!shot.isNull());
        // The picture has two pixels for each point, so the 66-point window is 132 pixels tall and
        // the 116-point width becomes 232.
        QCOMPARE(shot.height(), 132);
        QCOMPARE(shot.width(), 2 * (92 + 24));
        QCOMPARE(QColor(shot.pixel(shot.width() / 2, 2)), QColor(Qt::black)); // the housing, under the pill
        QCOMPARE(QColor(shot.pixel(2, 130)), QColor(Qt::white));

        // The folder does not exist. The failed save must neither crash nor create the folder.
        hud.renderShot(HUD::State::idle, QString(), Qt::white, dir.filePath(QStringLiteral("missing/x.png")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/x.png"))));
    }

    // A picture of a state carries that state's whole look: the thinking spinner is drawn, fully, in amber.
    void snapshotsShowTheStatesMotion()
    {
        QTemporaryDir dir;
        HUD hud(screens, pointer);
        const QString thinking = dir.filePath(QStringLiteral("thinking.png"));
        const QString speaking = dir.filePath(QStringLiteral("speaking.png"));
        hud.renderShot(HUD::State::thinking, QString(), Qt::white, thinking);
        hud.renderShot(HUD::State::speaking, QString(), Qt::white, speaking);

        const NotchHUDView::Geometry g = NotchHUDView::geometryFor(QSizeF(92 + 24, 66), false);
        // The bottom of the spinner's ring (radius 14 around the orb), which the open ring covers.
        const QPointF ring = g.pill.topLeft() + g.orbCentre + QPointF(0, 14);
        // In points the spot is (12 + 26, 12 + 21 + 14) = (38, 47). Two pixels to the point makes
        // that pixel (76, 94).
        const QPoint pixel(int(2 * ring.x()), int(2 * ring.y()));
        const QColor withSpinner = QImage(thinking).pixelColor(pixel);
        const QColor withoutSpinner = QImage(speaking).pixelColor(pixel);
        const QColor amber = HUDPalette::amber().toRgb();
        QVERIFY2(std::abs(withSpinner.red() - amber.red()) < 40 && std::abs(withSpinner.green() - amber.green()) < 40
                && std::abs(withSpinner.blue() - amber.blue()) < 40,
            qPrintable(withSpinner.name()));
        // Amber's green channel is about 178, so a pixel within 40 of amber has at least 138
        // there. The limit of 120 lies below that, so no single colour can pass both checks.
        QVERIFY2(withoutSpinner.green() < 120, qPrintable(withoutSpinner.name()));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it;
// without that the Q_OBJECT class would not link.
QTEST_MAIN(ClassicHUDTests)
#include "ClassicHUDTests.moc"
