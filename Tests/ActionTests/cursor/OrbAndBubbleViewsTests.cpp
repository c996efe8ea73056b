// SPDX-License-Identifier: Apache-2.0

// What the orb and the caption bubble draw for the looks the cursor gives them, read back from their pixels:
// the body, the tail in flight, the target ring and the caret's blink, and the glows around the disc and the
// pill at their sizes.
#include "ZorvikAction/cursor/BubbleView.h"
#include "ZorvikAction/cursor/OrbView.h"

#include <QImage>
#include <QTest>

#include <functional>

namespace {

constexpr int orbSide = 96;
constexpr qreal orbSize = 22;
constexpr int middle = orbSide / 2;

QImage render(QWidget& view)
{
    return view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage orbImage(const std::function<void(OrbView::Look&)>& setUp)
{
    OrbView orb(orbSize, orbSide);
    setUp(orb.look);
    return render(orb);
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// How far right of `from` along row `y` something is still drawn (alpha above a faint trace).
int reachRight(const QImage& image, int y, int from)
{
    int last = from;
    for (int x = from; x < image.width(); ++x) {
        if (alphaAt(image, x, y) > 8)
            last = x;
    }
    return last - from;
}

// How far left of `from` along row `y` something is still drawn.
int reachLeft(const QImage& image, int y, int from)
{
    int last = from;
    for (int x = from; x >= 0; --x) {
        if (alphaAt(image, x, y) > 8)
            last = x;
    }
    return from - last;
}

} // namespace

class OrbAndBubbleViewsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBodyShowsInTourOrWhileIdleOrSpeaking_data()
    {
        QTest::addColumn<double>("idle");
        QTest::addColumn<double>("speaking");
        QTest::addColumn<bool>("inTour");
        QTest::addColumn<bool>("body");
        QTest::newRow("idle") << 1.0 << 0.0 << false << true;
        QTest::newRow("listening or working, resting") << 0.0 << 0.0 << false << false;
        QTest::newRow("listening or working, in a tour") << 0.0 << 0.0 << true << true;
        QTest::newRow("speaking") << 0.0 << 1.0 << false << true;
    }
    void theBodyShowsInTourOrWhileIdleOrSpeaking()
    {
        QFETCH(double, idle);
        QFETCH(double, speaking);
        QFETCH(bool, inTour);
        QFETCH(bool, body);
        const QImage image = orbImage([&](OrbView::Look& look) {
            look.idleOpacity = idle;
            look.speakingOpacity = speaking;
            look.inTour = inTour;
        });
        QCOMPARE(alphaAt(image, middle, middle) > 200, body);
    }

    void aFlightDrawsATailAndAnArrivalARing()
    {
        // Heading right: the tail lies to the left, about one orb behind the centre.
        const QImage flying = orbImage([](OrbView::Look& look) {
            look.inTour = true;
            look.headingAngle = 0.0;
            look.flightScale = 1.3;
        });
        const QImage arrived = orbImage([](OrbView::Look& look) {
            look.inTour = true;
            look.ringStyle = OrbView::RingStyle::point;
        });
        const int behind = middle - int(orbSize);
        const int ring = middle + int(orbSize / 2 + 4);
        QVERIFY2(alphaAt(flying, behind, middle) > 40, qPrintable(QString::number(alphaAt(flying, behind, middle))));
        QCOMPARE(alphaAt(arrived, behind, middle), 0);
        // The ring stands clear of the glow in the highlight colour.
        const QColor ringColour = arrived.pixelColor(ring, middle);
        QVERIFY2(ringColour.alpha() > 150 && ringColour.red() > 200 && ringColour.green() > 150,
            qPrintable(ringColour.name(QColor::HexArgb)));
    }

    void theTextCaretBlinksOnceASecond_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<bool>("bright");
        QTest::newRow("start of a second") << 0.0 << true;
        QTest::newRow("just before the dim part") << 0.6 << true;
        QTest::newRow("dim part") << 0.7 << false;
        QTest::newRow("next second") << 3.2 << true;
        QTest::newRow("end of a later second") << 3.95 << false;
    }
    void theTextCaretBlinksOnceASecond()
    {
        QFETCH(double, phase);
        QFETCH(bool, bright);
        const QImage image = orbImage([&](OrbView::Look& look) {
            look.inTour = true;
            look.ringStyle = OrbView::RingStyle::type;
            look.phase = phase;
        });
        // On the caret's stem, over the amber body: nearly black while bright, amber showing through while dim.
        const QColor stem = image.pixelColor(middle, middle + 4);
        QCOMPARE(stem.lightness() < 60, bright);
    }

    void theOrbsGlowReachesAsFarAtAnyFlightScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("glow");
        QTest::newRow("resting") << 1.0 << 8.0;
        QTest::newRow("mid-flight") << 1.3 << 14.0;
    }
    void theOrbsGlowReachesAsFarAtAnyFlightScale()
    {
        QFETCH(double, scale);
        QFETCH(double, glow);
        const QImage image = orbImage([&](OrbView::Look& look) {
            look.inTour = true;
            look.flightScale = scale;
        });
        // The disc is 6 points narrower than the orb, and swells with it.
        const int edge = middle + int(std::lround((orbSize - 6) / 2 * scale));
        const int reach = reachRight(image, middle, edge);
        QVERIFY2(std::abs(reach - glow) <= 2, qPrintable(QString::number(reach)));
    }

    void thePillsGlowIsWiderWhileItPopsIn_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("glow");
        QTest::newRow("half size") << 0.5 << 14.0;
        QTest::newRow("three quarters") << 0.75 << 10.0;
        QTest::newRow("full size") << 1.0 << 6.0;
        QTest::newRow("overshooting") << 1.1 << 6.0;
    }
    void thePillsGlowIsWiderWhileItPopsIn()
    {
        QFETCH(double, scale);
        QFETCH(double, glow);
        BubbleView bubble;
        bubble.resize(240, 60);
        bubble.setScale(scale);
        const QImage image = render(bubble);
        // The pill is the bubble less its 20-point margin, scaled about its middle.
        const int pillLeft = int(std::lround(120 - (240 - 40) / 2.0 * scale));
        const int reach = reachLeft(image, 30, pillLeft);
        QVERIFY2(std::abs(reach - glow) <= 2, qPrintable(QString::number(reach)));
    }
};

QTEST_MAIN(OrbAndBubbleViewsTests)
#include "OrbAndBubbleViewsTests.moc"
