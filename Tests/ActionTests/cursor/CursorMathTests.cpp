// SPDX-License-Identifier: Apache-2.0

// The overlay cursor's formulas: springs, curves, timing, the bubble's edge, glow and the waveform.
#include "ZorvikAction/cursor/CursorMath.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Every ordered comparison with this value is false, so a guard written as `dt <= 0` would let it
// through; the rows using it pin down the fallback.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The tolerance is absolute, not relative. A result that is not a number fails, because the
// comparison is then false.
bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

// Qt Test runs a slot once per row of the `_data` slot with the same name. The expected values are
// worked out from the formulas, so changing a constant in CursorMath means changing the rows here.
class CursorMathTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void springStepLeavesItsInputsWithoutTimeOrResponse_data()
    {
        QTest::addColumn<double>("dt");
        QTest::addColumn<double>("response");
        QTest::newRow("no time") << 0.0 << 0.2;
        QTest::newRow("time backwards") << -0.1 << 0.2;
        QTest::newRow("no response") << 0.1 << 0.0;
        QTest::newRow("time not a number") << notANumber << 0.2;
    }
    // The target of 100 is far from position 3, so even one sub-step would change the state and
    // fail the comparison.
    void springStepLeavesItsInputsWithoutTimeOrResponse()
    {
        QFETCH(double, dt);
        QFETCH(double, response);
        QCOMPARE(CursorMath::springStep(3, 5, 100, dt, response, 0.6), (CursorMath::SpringState {3, 5}));
    }

    void springStepIntegratesAtMostAQuarterSecondInFixedSubSteps()
    {
        // One second of time is cut to 0.25 s: the same as 30 steps of 1/120 s.
        const auto capped = CursorMath::springStep(0, 0, 100, 1.0, 0.2, 0.6);
        // Has to begin at position 0 with velocity 0, as the capped call does, for the two runs to
        // be comparable.
        CursorMath::SpringState stepped;
        for (int i = 0; i < 30; ++i)
            stepped = CursorMath::springStep(stepped.position, stepped.velocity, 100, 1.0 / 120, 0.2, 0.6);
        QVERIFY(near(capped.position, stepped.position, 1e-6));
        QVERIFY(near(capped.velocity, stepped.velocity, 1e-6));
        // One explicit step by hand: v += (ω²·Δ − 2ζω·v)·h, then x += v·h.
        const double omega = 2 * std::numbers::pi / 0.2;
        const auto one = CursorMath::springStep(0, 0, 100, 1.0 / 120, 0.2, 0.6);
        // From rest the damping term is zero: ω is about 31.4, so v = 987 · 100 / 120, about 822.
        QVERIFY(near(one.velocity, omega * omega * 100 / 120));
        // The position uses the new velocity, giving about 6.85; with the old one it would still
        // be 0 after this step.
        QVERIFY(near(one.position, one.velocity / 120));
        // The frame rate does not change where it ends up: 1/60 s is two sub-steps of 1/120 s.
        const auto half = CursorMath::springStep(one.position, one.velocity, 100, 1.0 / 120, 0.2, 0.6);
        const auto whole = CursorMath::springStep(0, 0, 100, 1.0 / 60, 0.2, 0.6);
        QVERIFY(near(half.position, whole.position));
    }

    // With damping 0.6 the ideal spring peaks about 9.5% past its target, near 109.5, after
    // roughly 0.125 s. The 120 frames cover two seconds, ample time for the swing to die out.
    void underdampedSpringOvershootsAndSettles()
    {
        CursorMath::SpringState state;
        double highest = 0;
        for (int frame = 0; frame < 120; ++frame) {
            state = CursorMath::springStep(state.position, state.velocity, 100, 1.0 / 60, 0.2, 0.6);
            highest = std::max(highest, state.position);
        }
        QVERIFY(highest > 100.5);
        QVERIFY(near(state.position, 100, 0.01));
    }

    void bubbleLeftEdge_data()
    {
        QTest::addColumn<double>("orbX");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("left");
        // Orb 22 wide, gap 12, screen 0...1280.
        QTest::newRow("right of the orb") << 400.0 << 100.0 << 400.0 + 11 + 12;
        // The orb is at 1157, so the bubble spans 1180 to 1280. Touching the edge still counts as
        // fitting and must not flip it.
        QTest::newRow("exactly reaches the right edge") << 1280.0 - 23 - 100 << 100.0 << 1280.0 - 100;
        QTest::newRow("flips left near the right edge") << 1250.0 << 100.0 << 1250.0 - 11 - 12 - 100;
        // On the right it would end at 1333, past 1280; flipped it would start at -1213, so the
        // left edge of the screen wins.
        QTest::newRow("flipped but pushed to the left edge") << 60.0 << 1250.0 << 0.0;
    }
    void bubbleLeftEdge()
    {
        QFETCH(double, orbX);
        QFETCH(double, width);
        QFETCH(double, left);
        QCOMPARE(CursorMath::bubbleLeftEdge(orbX, 22, width, 0, 1280, 12), left);
    }

    void smoothstep_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("eased");
        QTest::newRow("below") << -1.0 << 0.0;
        QTest::newRow("start") << 0.0 << 0.0;
        // x²(3 − 2x) at 0.25 is 0.0625 · 2.5 = 0.15625.
        QTest::newRow("quarter") << 0.25 << 0.15625;
        QTest::newRow("middle") << 0.5 << 0.5;
        QTest::newRow("end") << 1.0 << 1.0;
        QTest::newRow("above") << 2.0 << 1.0;
        QTest::newRow("not a number") << notANumber << 0.0;
    }
    void smoothstep()
    {
        QFETCH(double, x);
        QFETCH(double, eased);
        // QCOMPARE on doubles is relative, so the rows expecting 0 accept nothing but exactly 0.
        QCOMPARE(CursorMath::smoothstep(x), eased);
    }

    void curve()
    {
        const QPointF from(0, 0);
        const QPointF to(800, 0);
        const QPointF control = CursorMath::controlPoint(from, to);
        // The midpoint (400, 0) is lifted by 80, since a fifth of 800 would be 160 and the cap
        // applies.
        QCOMPARE(control, QPointF(400, -80));
        QCOMPARE(CursorMath::bezierPoint(from, control, to, 0), from);
        QCOMPARE(CursorMath::bezierPoint(from, control, to, 1), to);
        // Halfway, the control point has weight one half, so the path rises only 40 of its 80
        // points.
        QCOMPARE(CursorMath::bezierPoint(from, control, to, 0.5), QPointF(400, -40));
        // Up and to the right at the start (y grows downwards), level in the middle, down at the end.
        QVERIFY(near(CursorMath::bezierTangentAngle(from, control, to, 0), std::atan2(-80, 400)));
        QVERIFY(near(CursorMath::bezierTangentAngle(from, control, to, 0.5), 0));
        QVERIFY(near(CursorMath::bezierTangentAngle(from, control, to, 1), std::atan2(80, 400)));
        // A fifth of the distance, at most 80 points.
        QCOMPARE(CursorMath::controlPoint({0, 0}, {300, 400}), QPointF(150, 120));
        // The lift is straight up the screen, not sideways from the path: a fifth of 100 takes the
        // midpoint from y = 50 to 30.
        QCOMPARE(CursorMath::controlPoint({0, 0}, {0, 100}), QPointF(0, 30));
        // A path of no length must give the point itself, with no division by the zero distance
        // showing.
        QCOMPARE(CursorMath::controlPoint({5, 5}, {5, 5}), QPointF(5, 5));
    }

    void flightDuration_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("seconds");
        QTest::newRow("none") << 0.0 << 0.6;
        QTest::newRow("short") << 100.0 << 0.6;
        // 960 / 800 = 1.2 lies between the limits of 0.6 and 1.4 and passes unchanged; 100 / 800 =
        // 0.125 is raised to 0.6.
        QTest::newRow("800 points a second") << 960.0 << 1.2;
        QTest::newRow("long") << 5000.0 << 1.4;
        QTest::newRow("endless") << inf << 1.4;
        // Falls to the shortest time, whereas an infinite distance takes the longest.
        QTest::newRow("not a number") << notANumber << 0.6;
    }
    void flightDuration()
    {
        QFETCH(double, distance);
        QFETCH(double, seconds);
        QCOMPARE(CursorMath::flightDuration(distance), seconds);
    }

    void pulseGlowAndScreenPoints()
    {
        QCOMPARE(CursorMath::scalePulse(0), 1.0);
        QCOMPARE(CursorMath::scalePulse(0.5), 1.3);
        // Compared with a tolerance because the sine of a rounded π is not exactly zero.
        QVERIFY(near(CursorMath::scalePulse(1), 1.0));
        QCOMPARE(CursorMath::scalePulse(3), CursorMath::scalePulse(1));
        QCOMPARE(CursorMath::glowRadius(1), 8.0);
        // 0.3 more scale adds 6 points of glow, so the glow swells along with the pulse.
        QCOMPARE(CursorMath::glowRadius(1.3), 14.0);
        QCOMPARE(CursorMath::screenPoint(0.5, 0.25, QRectF(100, 0, 800, 600)), QPointF(500, 150));
        // Fractions outside 0 to 1 are not clamped: 100 + 1.5 · 800 = 1300, and -1 · 600 = -600.
        QCOMPARE(CursorMath::screenPoint(1.5, -1, QRectF(100, 0, 800, 600)), QPointF(1300, -600));
    }

    void micEasedAndWaveform_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("eased");
        QTest::newRow("dead zone") << 0.008 << 0.0;
        QTest::newRow("silence") << 0.0 << 0.0;
        QTest::newRow("loud") << 0.5 << 1.0;
        QTest::newRow("beyond") << 7.0 << 1.0;
        // 0.108 is 0.1 above the dead zone; times 2.85 that is 0.285, and the power 0.76 lifts it
        // to about 0.385.
        QTest::newRow("quiet") << 0.108 << std::pow(0.285, 0.76);
        QTest::newRow("not a number") << notANumber << 0.0;
    }
    void micEasedAndWaveform()
    {
        QFETCH(double, level);
        QFETCH(double, eased);
        QVERIFY(near(CursorMath::micEased(level), eased));
    }

    void waveformHeights()
    {
        // The index is clamped to the five bars.
        QVERIFY(near(CursorMath::waveformHeight(0, 9, 0), 3 + 1.5 * (std::sin(1.4) + 1) / 2));
        // Negative indices clamp to the first bar, as 9 above clamps to the last, whose wave
        // offset is 4 · 0.35 = 1.4.
        QCOMPARE(CursorMath::waveformHeight(0, -3, 0), CursorMath::waveformHeight(0, 0, 0));
        // A loud middle bar at the crest of its wave is the tallest: 14.5 points.
        const double crest = (std::numbers::pi / 2 - 0.35 * 2) / 3.6;
        // `crest` solves 3.6 · phase + 0.7 = π/2, so the sine is 1. Silence would give 3 + 1.5 =
        // 4.5 here; full level adds the other 10.
        QVERIFY(near(CursorMath::waveformHeight(1, 2, crest), 14.5));
        // Whatever the phase, even a large one, each bar has to stay between the resting height
        // and the tallest; the small allowance covers rounding at the top.
        for (int bar = 0; bar < 5; ++bar) {
            for (double phase : {0.0, 0.3, 1.7, 100.0}) {
                const double h = CursorMath::waveformHeight(0.6, bar, phase);
                QVERIFY(h >= 3 && h <= 14.5 + 1e-9);
            }
        }
    }
};

// The formulas need only plain numbers, points and rectangles, so no GUI application is started.
QTEST_GUILESS_MAIN(CursorMathTests)
#include "CursorMathTests.moc"
