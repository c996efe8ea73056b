// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/GuidePointRelay.h"

#include <QTest>

#include <cmath>

using Points = QList<GuidePoint>;

namespace {

// y is fixed and x has a default, so points built here differ only in what a row sets out to vary.
GuidePoint labelled(const QString& label, const QString& kind = "point", double x = 0.1)
{
    return {.x = x, .y = 0.2, .label = label, .kind = kind};
}

// Equal point for point; unlike GuidePoint's own equality, a NaN here equals a NaN.
bool same(const Points& actual, const Points& expected)
{
    const auto number = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    // Passing both end iterators makes lists of different length unequal and keeps the comparison
    // from running past the shorter one.
    return std::equal(
        actual.begin(), actual.end(), expected.begin(), expected.end(), [&](const GuidePoint& a, const GuidePoint& b) {
            return number(a.x, b.x) && number(a.y, b.y) && a.screenX == b.screenX && a.screenY == b.screenY
                && a.label == b.label && a.kind == b.kind;
        });
}

} // namespace

// Checks how the relay avoids showing a point twice when it arrives first by polling and again in
// the reply. A turn goes beginTurn, then fromPoll for each point, then fromReply, which returns
// the reply's points that were not yet flown. Each match also uses up one entry of flown, so both
// the returned list and what remains in flown are checked.
class GuidePointRelayTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromReply_data()
    {
        QTest::addColumn<Points>("polled");
        QTest::addColumn<Points>("reply");
        QTest::addColumn<Points>("flown");
        QTest::addColumn<Points>("stillFlown");

        const GuidePoint a = labelled("A"), b = labelled("B"), c = labelled("C");
        const GuidePoint bare {.x = 0.3, .y = 0.4};
        GuidePoint bareAbsolute = bare;
        bareAbsolute.screenX = 100;
        QTest::newRow("nothing flown") << Points {} << Points {a, b} << Points {a, b} << Points {};
        // With labels on both sides, the trimmed text and the kind decide, both without regard to
        // case; x of 0.9 against 0.1 makes no difference.
        QTest::newRow("label ignores case, blanks and place")
            << Points {labelled("Send button", "point", 0.9)} << Points {labelled("  send BUTTON\n", "Point", 0.1)}
            << Points {} << Points {};
        QTest::newRow("kinds differ") << Points {labelled("Send", "point")} << Points {labelled("Send", "type")}
                                      << Points {labelled("Send", "type")} << Points {labelled("Send", "point")};
        // Both points lie at 0.3, 0.2, yet a label on only one side rules out a match.
        QTest::newRow("labelled never matches unlabelled")
            << Points {labelled("A", "point", 0.3)} << Points {GuidePoint {.x = 0.3, .y = 0.2}}
            << Points {GuidePoint {.x = 0.3, .y = 0.2}} << Points {labelled("A", "point", 0.3)};
        // The relative coordinates agree, but only one point has a screenX, so they count as
        // different places.
        QTest::newRow("unlabelled, one absolute")
            << Points {bare} << Points {bareAbsolute} << Points {bareAbsolute} << Points {bare};
        QTest::newRow("unlabelled, same place") << Points {bare} << Points {bare} << Points {} << Points {};
        QTest::newRow("unlabelled, NaN matches nothing")
            << Points {GuidePoint {.x = std::nan("")}} << Points {GuidePoint {.x = std::nan("")}}
            << Points {GuidePoint {.x = std::nan("")}} << Points {GuidePoint {.x = std::nan("")}};
        // Matching counts occurrences: one flown A cancels one of the two in the reply and the
        // other is returned.
        QTest::newRow("one flown cancels one") << Points {a} << Points {a, a} << Points {a} << Points {};
        QTest::newRow("polled twice, replied once") << Points {a, a} << Points {a} << Points {} << Points {a};
        QTest::newRow("reply order kept") << Points {a} << Points {b, a, c} << Points {b, c} << Points {};
        // Both flown points match the reply's A; the first, at 0.5, is used up and the one at 0.6
        // remains.
        QTest::newRow("earliest flown match wins")
            << Points {labelled("A", "point", 0.5), labelled("a", "point", 0.6)} << Points {labelled("A")} << Points {}
            << Points {labelled("a", "point", 0.6)};
    }

    void fromReply()
    {
        QFETCH(Points, polled);
        QFETCH(Points, reply);
        QFETCH(Points, flown);
        QFETCH(Points, stillFlown);

        GuidePointRelay relay;
        relay.beginTurn();
        // Polled points are passed on unchanged even when repeated, so the filtering happens only
        // in fromReply.
        for (const GuidePoint& point : polled)
            QVERIFY(same(relay.fromPoll({point}), Points {point}));
        QVERIFY(same(relay.fromReply(reply), flown));
        // This has to follow fromReply, which removes the matched entries.
        QVERIFY(same(relay.flown, stillFlown));
    }

    void beginTurnForgets()
    {
        GuidePointRelay relay;
        relay.fromPoll({labelled("A")});
        // Starting a new turn empties flown, so the same A in the next reply is returned and not
        // cancelled.
        relay.beginTurn();
        QCOMPARE(relay.fromReply({labelled("A")}), Points {labelled("A")});
        // Points returned by fromReply are not recorded as flown, so the relay still equals a new
        // one.
        QCOMPARE(relay, GuidePointRelay {});
    }
};

QTEST_APPLESS_MAIN(GuidePointRelayTests)
#include "GuidePointRelayTests.moc"
