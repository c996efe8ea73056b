// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HUDWave.h"
#include "ZorvikHUD/design/KeycapChipsView.h"

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

// Checks the pure geometry behind the wave and the keycap row, then the keycap widget itself. Qt
// Test runs each private slot as a test, and a slot whose name ends in _data first fills the table
// that its namesake reads row by row through QFETCH. The wave tests feed state, time and
// microphone level to static functions, so they need no window or clock. The keycap tests go from
// widths and rectangles to a live widget, its accessible text and its mouse behaviour.
Q_DECLARE_METATYPE(HUD::State)

using Heights = std::array<double, HUDWave::barCount>;
// The alias is needed because the comma inside std::array<double, N> would split the macro's
// argument in two.
Q_DECLARE_METATYPE(Heights)

class WaveAndKeycapsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waveHeights_data()
    {
        QTest::addColumn<HUD::State>("state");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("mic");
        QTest::addColumn<Heights>("expected");
        // Listening, idle and speaking share one bar profile above the minimum of 5. The first bar
        // rises 4.48 at full voice, a tenth of that when idle (5.448) and 0.22 of it when speaking
        // (5.9856), so a change to the profile moves all these rows together.
        QTest::newRow("idle breath") << HUD::State::idle << 0.0 << 0.0
                                     << Heights {5.448, 6.039, 5.727, 5.856, 6.394, 5.715, 5.271};
        // The level of 0.9 shows that the error state ignores the microphone.
        QTest::newRow("error breathes like idle")
            << HUD::State::error << 0.0 << 0.9 << Heights {5.448, 6.039, 5.727, 5.856, 6.394, 5.715, 5.271};
        QTest::newRow("listening, full voice")
            << HUD::State::listening << 0.0 << 1.0 << Heights {9.48, 15.39, 12.272, 13.557, 18.944, 12.154, 7.715};
        QTest::newRow("thinking wave") << HUD::State::thinking << 0.0 << 0.0
                                       << Heights {7.2, 7.2, 7.2, 7.2, 7.2, 10.972, 13.652};
        QTest::newRow("acting travels like thinking, whatever the mic")
            << HUD::State::acting << 0.0 << 0.8 << Heights {7.2, 7.2, 7.2, 7.2, 7.2, 10.972, 13.652};
        QTest::newRow("speaking at rest of its flutter")
            << HUD::State::speaking << 0.0 << 0.0 << Heights {5.9856, 7.2858, 6.5997, 6.8825, 8.0678, 6.5739, 5.5973};
    }

    void waveHeights()
    {
        QFETCH(HUD::State, state);
        QFETCH(double, t);
        QFETCH(double, mic);
        QFETCH(Heights, expected);
        const Heights heights = HUDWave::heights(state, t, mic);
        // The expected heights are rounded decimals, so they are compared within 0.002 rather than
        // exactly.
        for (int i = 0; i < HUDWave::barCount; ++i)
            QVERIFY2(std::abs(heights[i] - expected[i]) < 0.002, qPrintable(QString::number(heights[i])));
    }

    void thinkingAndActingAgreeAtEveryTime()
    {
        // The two levels differ on purpose: equal arrays at each of the 14 sampled times also show
        // that neither state depends on the microphone.
        for (double t = 0; t < 5; t += 0.37)
            QCOMPARE(HUDWave::heights(HUD::State::thinking, t, 0.1), HUDWave::heights(HUD::State::acting, t, 0.9));
    }

    // Whatever comes in (a shouting microphone, a negative or missing level), bars stay within 5…21.
    void heightsStayInRange_data()
    {
        QTest::addColumn<HUD::State>("state");
        QTest::addColumn<double>("mic");
        QTest::newRow("listening, mic 5") << HUD::State::listening << 5.0;
        QTest::newRow("listening, mic -3") << HUD::State::listening << -3.0;
        QTest::newRow("listening, mic NaN") << HUD::State::listening << std::nan("");
        QTest::newRow("speaking") << HUD::State::speaking << 1.0;
        QTest::newRow("thinking") << HUD::State::thinking << 1.0;
        QTest::newRow("idle") << HUD::State::idle << 1.0;
    }

    void heightsStayInRange()
    {
        QFETCH(HUD::State, state);
        QFETCH(double, mic);
        bool reachedTop = false;
        for (double t = 0; t < 20; t += 0.013) {
            for (double h : HUDWave::heights(state, t, mic)) {
                // A NaN height fails here too, because every ordered comparison with NaN is false.
                QVERIFY2(h >= HUDWave::minHeight && h <= HUDWave::maxHeight, qPrintable(QString::number(h)));
                reachedTop = reachedTop || h == HUDWave::maxHeight;
            }
        }
        // The range check alone would pass for bars that never move much, so the loudest row must
        // also touch the upper limit exactly.
        if (state == HUD::State::listening && mic == 5.0)
            QVERIFY(reachedTop);
    }

    void easedMic_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("expected");
        QTest::newRow("quarter way up") << 0.0 << 1.0 << 0.25;
        QTest::newRow("quarter way down") << 1.0 << 0.0 << 0.75;
        QTest::newRow("target above 1 counts as 1") << 0.0 << 3.0 << 0.25;
        // Each step covers a quarter of the gap to the limited target: 0.4 + (0 - 0.4) / 4 = 0.3.
        QTest::newRow("negative target counts as 0") << 0.4 << -0.5 << 0.3;
        QTest::newRow("no number counts as 0") << 0.4 << std::nan("") << 0.3;
        QTest::newRow("steady") << 0.5 << 0.5 << 0.5;
    }

    void easedMic()
    {
        QFETCH(double, current);
        QFETCH(double, target);
        QFETCH(double, expected);
        QCOMPARE(HUDWave::easedMic(current, target), expected);
    }

    void easedMicSettlesInAFifthOfASecond()
    {
        double mic = 0;
        for (int frame = 0; frame < 12; ++frame) // 0.2 s at 60 frames a second
            mic = HUDWave::easedMic(mic, 1);
        // Each frame leaves three quarters of the gap, so twelve leave 0.75^12, about 0.032, and
        // the level is about 0.968. Eleven frames would reach only about 0.958 and fail.
        QVERIFY(mic > 0.96);
    }

    void chipWidths_data()
    {
        QTest::addColumn<QList<double>>("glyphWidths");
        QTest::addColumn<QList<double>>("chipWidths");
        QTest::addColumn<double>("rowWidth");
        QTest::newRow("one narrow glyph") << QList<double> {4.2} << QList<double> {20} << 20.0;
        QTest::newRow("two glyphs raised to the minimum") << QList<double> {7.2, 8.0} << QList<double> {20, 20} << 44.0;
        // The rows fit 10 of padding, rounding up to a whole number and a minimum of 20: 23.1 + 10
        // = 33.1 becomes 34.
        QTest::newRow("wide glyph") << QList<double> {23.1} << QList<double> {34} << 34.0;
        // Gaps of 4 lie only between chips: 22 + 20 + 40 + 2 × 4 = 90.
        QTest::newRow("three") << QList<double> {12, 3, 30} << QList<double> {22, 20, 40} << 90.0;
        QTest::newRow("none") << QList<double> {} << QList<double> {} << 0.0;
    }

    void chipWidths()
    {
        QFETCH(QList<double>, glyphWidths);
        QFETCH(QList<double>, chipWidths);
        QFETCH(double, rowWidth);
        QList<double> widths;
        for (double glyph : glyphWidths)
            widths.append(KeycapChipsView::chipWidth(glyph));
        QCOMPARE(widths, chipWidths);
        QCOMPARE(KeycapChipsView::rowWidthOf(widths), rowWidth);
    }

    void chipsAreCentredAndLeftAligned()
    {
        // A chip is 20 high, so a height of 30 leaves (30 - 20) / 2 = 5 above it; the second chip
        // starts at 20 + 4 = 24.
        const QList<QRectF> rects = KeycapChipsView::chipRects({20, 30}, 30);
        QCOMPARE(rects, (QList<QRectF> {QRectF(0, 5, 20, 20), QRectF(24, 5, 30, 20)}));
    }

    void viewMeasuresItsGlyphs()
    {
        KeycapChipsView chips(KeycapChipsView::defaultGlyphs());
        QCOMPARE(chips.glyphs(), (QStringList {"Ctrl", "Alt"}));
        QCOMPARE(chips.chipWidths().size(), 2);
        // Glyph widths depend on the installed font, so the test compares sums and order instead
        // of fixed numbers.
        QCOMPARE(chips.desiredWidth(), chips.chipWidths()[0] + chips.chipWidths()[1] + 4);
        // One line of text to assistive technology, whatever the glyphs.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&chips);
        QVERIFY(access);
        QCOMPARE(access->role(), QAccessible::StaticText);
        QCOMPARE(access->text(QAccessible::Name), QStringLiteral("Hold Ctrl+Alt to talk"));
        // New glyphs must renew both the measured widths and the accessible name, or the row and
        // its spoken text would disagree.
        chips.setGlyphs({QStringLiteral("Super"), QStringLiteral("K")});
        QCOMPARE(chips.glyphs(), (QStringList {"Super", "K"}));
        QCOMPARE(chips.accessibleName(), QStringLiteral("Hold Super+K to talk"));
        QVERIFY(chips.chipWidths()[0] > chips.chipWidths()[1]);
        KeycapChipsView none({});
        QCOMPARE(none.desiredWidth(), 0.0);
    }

    // The chips never take a click: it reaches whatever lies behind them.
    void clicksFallThrough()
    {
        // The host is declared first so that its children on the stack are destroyed before it; a
        // parent destroyed earlier would try to delete them.
        QWidget host;
        host.resize(200, 40);
        QPushButton behind(&host);
        behind.setGeometry(0, 0, 200, 40);
        KeycapChipsView chips(KeycapChipsView::defaultGlyphs(), &host);
        chips.setGeometry(10, 10, int(chips.desiredWidth()), 20);
        chips.raise();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy clicked(&behind, &QPushButton::clicked);
        // The point lies inside the raised chips, so finding the button shows that hit testing
        // skips them. The click below is sent straight to the button and could not show this
        // alone.
        QCOMPARE(host.childAt(15, 15), &behind);
        QTest::mouseClick(&behind, Qt::LeftButton, {}, QPoint(15, 15));
        QCOMPARE(clicked.count(), 1);
    }
};

// Widgets need a QApplication, which this main creates before any test runs.
QTEST_MAIN(WaveAndKeycapsTests)
#include "WaveAndKeycapsTests.moc"
