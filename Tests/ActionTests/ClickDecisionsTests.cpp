// SPDX-License-Identifier: Apache-2.0

// Window ownership, click routes, scroll lines and the accessibility press decisions.
#include "FakeAccessibilityTree.h"
#include "ZorvikAction/AXPress.h"
#include "ZorvikAction/OrbInput.h"

#include <QTest>

#include <limits>

using OrbInput::WindowRef;
using Snapshot = AXPress::Snapshot;

// Checks the decisions behind a click or scroll without a desktop: which process owns a point,
// which route a click takes, how far a scroll goes, how long the orb flies, and which
// accessibility element gets pressed. Most checks are tables, where a slot ending in _data fills
// the rows and its namesake runs once for each row. The element checks build small parent and
// child trees from fakes, and the fake tree records its hit tests so that their number can be
// checked too. The two metatype declarations let window lists and snapshots serve as table
// columns.
Q_DECLARE_METATYPE(std::vector<WindowRef>)
Q_DECLARE_METATYPE(Snapshot)

namespace {

// Builds an element that offers AXPress, so the search for something to press may stop at it. The
// tests hang plain elements below it or hand it out as the hit itself.
std::shared_ptr<FakeElement> pressable(const QString& title = {})
{
    auto element = FakeElement::make({{"AXTitle", title}});
    element->actions = QStringList {QStringLiteral("AXPress")};
    return element;
}

} // namespace

class ClickDecisionsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void owner_data()
    {
        QTest::addColumn<std::vector<WindowRef>>("windows");
        QTest::addColumn<QPointF>("point");
        // Zero can stand for "none" because no window in the table has process 0.
        QTest::addColumn<int>("owner"); // 0: none
        const qint32 self = 99;
        Q_UNUSED(self);
        // The fields are process, rectangle and layer. The lists below run from front to back,
        // which is why {front, back} expects 10 where both windows cover the point.
        const WindowRef front {10, {0, 0, 100, 100}, 0};
        const WindowRef back {20, {0, 0, 200, 200}, 0};
        const WindowRef panel {30, {0, 0, 50, 50}, 3};
        const WindowRef ours {99, {0, 0, 300, 300}, 0};
        // Layer 1000 is what excludes this window: its process is not the excluded one and its
        // rectangle covers the point, yet no owner is expected.
        const WindowRef overlay {40, {0, 0, 300, 300}, 1000};
        const WindowRef below {50, {0, 0, 300, 300}, -20};
        QTest::newRow("front of two") << std::vector {front, back} << QPointF(5, 5) << 10;
        QTest::newRow("only the back one") << std::vector {front, back} << QPointF(150, 150) << 20;
        // Layer 0 wins over layer 3 even though the panel comes first in the list. The panel owns
        // the point only when no ordinary window is there, as in the next row.
        QTest::newRow("ordinary window beats a panel in front") << std::vector {panel, front} << QPointF(5, 5) << 10;
        QTest::newRow("panel alone") << std::vector {panel} << QPointF(5, 5) << 30;
        QTest::newRow("our own windows are skipped") << std::vector {ours, back} << QPointF(5, 5) << 20;
        QTest::newRow("overlays are skipped") << std::vector {overlay} << QPointF(5, 5) << 0;
        QTest::newRow("negative layers count") << std::vector {below} << QPointF(5, 5) << 50;
        // A rectangle from 0 with width 100 covers x up to but not including 100.
        QTest::newRow("right edge lies outside") << std::vector {front} << QPointF(100, 5) << 0;
        QTest::newRow("over nothing") << std::vector<WindowRef> {} << QPointF(5, 5) << 0;
    }
    void owner()
    {
        QFETCH(std::vector<WindowRef>, windows);
        QFETCH(QPointF, point);
        QFETCH(int, owner);
        // 99 is the process whose windows are passed over, the one that `ours` carries.
        QCOMPARE(OrbInput::owner(point, windows, 99).value_or(0), owner);
    }

    void routes()
    {
        // The flag tells whether there is an element to press. Without one the click is sent as
        // input and the pointer is put back afterwards.
        QCOMPARE(OrbInput::route(true), OrbInput::Route::pressElement);
        QCOMPARE(OrbInput::route(false), OrbInput::Route::hidTapRestoringPointer);
    }

    void scrollLines_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<int>("dy");
        // The word alone sets the sign: "down" gives negative lines, any other word positive ones.
        // The sign of the amount is dropped, so "up" with -3 still gives 3.
        QTest::newRow("down") << "down" << qint64(3) << -3;
        QTest::newRow("DOWN negative") << "DOWN" << qint64(-7) << -7;
        // The size is capped at 100 lines, whichever way the scroll goes.
        QTest::newRow("up capped") << "up" << qint64(500) << 100;
        QTest::newRow("any other word") << "sideways" << qint64(2) << 2;
        QTest::newRow("negative up") << "up" << qint64(-3) << 3;
        QTest::newRow("left scrolls vertically") << "left" << qint64(3) << 3;
        QTest::newRow("INT_MIN") << "down" << qint64(std::numeric_limits<int>::min()) << -100;
        // The smallest 64-bit number has no positive counterpart in 64 bits, so simply negating it
        // would overflow. The cap has to take effect without doing that.
        QTest::newRow("INT64_MIN") << "up" << std::numeric_limits<qint64>::min() << 100;
        QTest::newRow("zero") << "down" << qint64(0) << 0;
    }
    void scrollLines()
    {
        QFETCH(QString, direction);
        QFETCH(qint64, amount);
        QFETCH(int, dy);
        // Scrolling is vertical in all rows, "left" included, so the first field stays 0. The
        // outer parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(OrbInput::scrollLines(direction, amount), (OrbInput::ScrollLines {0, dy}));
    }

    void pointerComparisonIsExact()
    {
        QVERIFY(OrbInput::pointerReturned({10, 20}, {10, 20}));
        // A millionth of a point already counts as not returned; there is no tolerance.
        QVERIFY(!OrbInput::pointerReturned({10, 20}, {10, 20.000001}));
    }

    void travelTime_data()
    {
        QTest::addColumn<bool>("first");
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("milliseconds");
        // A first flight has no starting point, so no distance can be worked out and the time is
        // fixed at 600 ms.
        QTest::newRow("first flight") << true << 0.0 << 600;
        // Short distances do not go below 600 ms. Longer ones take more time, but not in
        // proportion: 800 points take 1000 ms and 2000 points take 1400 ms.
        QTest::newRow("short hop") << false << 10.0 << 600;
        QTest::newRow("800 points") << false << 800.0 << 1000;
        QTest::newRow("2000 points") << false << 2000.0 << 1400;
    }
    void travelTime()
    {
        QFETCH(bool, first);
        QFETCH(double, distance);
        QFETCH(int, milliseconds);
        const auto from = first ? std::nullopt : std::optional(QPointF(0, 0));
        QCOMPARE(OrbInput::travelTime(from, QPointF(distance, 0)).count(), milliseconds);
    }

    void theParentOfALabelIsPressed()
    {
        FakeAccessibilityTree tree;
        auto button = pressable(QStringLiteral("OK"));
        // The hit is the label inside the button. It offers no press action itself, so the search
        // has to climb to its parent.
        tree.hit = button->adopt(FakeElement::make({{"AXValue", "OK"}}));
        QCOMPARE(AXPress::pressableElement(tree, {5, 5}, 1234, 99, AXPress::press), button);
        // The climb must not cost further hit tests, and the one test made is asked of process
        // 1234, the owner of the window.
        QCOMPARE(tree.queries(), QStringList {"elementAt 5 5 of 1234"});
    }

    // The search looks at the element hit and at three ancestors. From `d` the pressable element
    // is the fourth ancestor and stays out of reach; from `c` it is the third and is found.
    void aPressableElementFourLevelsUpIsNotFound()
    {
        FakeAccessibilityTree tree;
        auto top = pressable();
        auto a = top->adopt(FakeElement::make());
        auto b = a->adopt(FakeElement::make());
        auto c = b->adopt(FakeElement::make());
        auto d = c->adopt(FakeElement::make());
        tree.hit = d;
        QVERIFY(!AXPress::pressableElement(tree, {1, 1}, 1234, 99, AXPress::press));
        tree.hit = c;
        QCOMPARE(AXPress::pressableElement(tree, {1, 1}, 1234, 99, AXPress::press), top);
    }

    void elementsOfTheExcludedProcessAreNeverPressed()
    {
        FakeAccessibilityTree tree;
        tree.hit = pressable();
        // The window belongs to 1234 but the element found in it to 99, so here the hit test does
        // run and the element's own process rules it out.
        tree.hit->pid = 99;
        QVERIFY(!AXPress::pressableElement(tree, {1, 1}, 1234, 99, AXPress::press));
        // No hit test at all for our own windows, or where no window is.
        QVERIFY(!AXPress::pressableElement(tree, {1, 1}, 99, 99, AXPress::press));
        QVERIFY(!AXPress::pressableElement(tree, {1, 1}, std::nullopt, 99, AXPress::press));
        // The single query comes from the first call, which shows that the two calls after it
        // returned before asking the tree.
        QCOMPARE(tree.queries().size(), 1);
        // An element whose process cannot be read is still examined.
        tree.hit->pid = std::nullopt;
        QCOMPARE(AXPress::pressableElement(tree, {1, 1}, 1234, 99, AXPress::press), tree.hit);
    }

    void actionsAreComparedExactly()
    {
        auto element = FakeElement::make();
        // The lower-case "axpress" must not pass for AXPress, while the second action shows that
        // the list itself was read.
        element->actions = QStringList {QStringLiteral("axpress"), QStringLiteral("AXShowMenu")};
        QVERIFY(!AXPress::can(*element, AXPress::press));
        QVERIFY(AXPress::can(*element, AXPress::showMenu));
        element->actions = std::nullopt;
        // Actions that cannot be read count as an empty list, so such an element is treated as
        // offering nothing.
        QVERIFY(AXPress::actions(*element).isEmpty());
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title") << "Play"
                               << "Starts playback"
                               << "Play";
        // A title of nothing but white space gives way to the description, yet a title with real
        // text keeps its outer spaces, as the next row shows.
        QTest::newRow("spaces only") << "  \t "
                                     << "Starts playback"
                                     << "Starts playback";
        QTest::newRow("untrimmed") << " Play "
                                   << ""
                                   << " Play ";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "<none>";
        QTest::newRow("cut to 120") << QString(130, u'x') << "" << QString(120, u'x');
    }
    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, expected);
        auto element = FakeElement::make();
        // Empty cells leave the attribute out altogether, so the "neither" row tests missing
        // attributes, not empty ones.
        if (!title.isEmpty())
            element->attributes.insert("AXTitle", title);
        if (!description.isEmpty())
            element->attributes.insert("AXDescription", description);
        QCOMPARE(AXPress::title(*element).value_or("<none>"), expected);
    }

    void changes_data()
    {
        using Snapshot = AXPress::Snapshot;
        QTest::addColumn<Snapshot>("before");
        QTest::addColumn<Snapshot>("after");
        QTest::addColumn<QString>("changed");
        QTest::newRow("title") << Snapshot {{"AXTitle", "Play"}} << Snapshot {{"AXTitle", "Pause"}}
                               << "title Play → Pause";
        // Changes are joined by semicolons with the AX prefix gone. An attribute missing on one
        // side reads as nil, so appearing and disappearing count as changes too.
        QTest::newRow("focus appears, value changes")
            << Snapshot {{"AXValue", "a"}} << Snapshot {{"AXValue", "b"}, {"AXFocused", "1"}}
            << "focused nil → 1; value a → b";
        QTest::newRow("attribute disappears") << Snapshot {{"AXSelected", "1"}} << Snapshot {} << "selected 1 → nil";
        QTest::newRow("nothing") << Snapshot {{"AXValue", "a"}} << Snapshot {{"AXValue", "a"}} << "";
    }
    void changes()
    {
        QFETCH(AXPress::Snapshot, before);
        QFETCH(AXPress::Snapshot, after);
        QFETCH(QString, changed);
        QCOMPARE(AXPress::changed(before, after), changed);
    }

    void snapshotsSkipUnreadableAttributes()
    {
        // AXRole is readable but is not part of a snapshot, so two entries remain of the three.
        // The long value is cut to 120 characters, and "0" is kept as a value like any other.
        auto element = FakeElement::make({{"AXValue", QString(200, u'v')}, {"AXFocused", "0"}, {"AXRole", "x"}});
        const AXPress::Snapshot snapshot = AXPress::snapshot(*element);
        QCOMPARE(snapshot.size(), std::size_t(2));
        QCOMPARE(snapshot.at("AXValue"), QString(120, u'v'));
        QCOMPARE(snapshot.at("AXFocused"), QStringLiteral("0"));
    }
};

// Runs without a GUI application object, so no display is needed. The .moc include after it is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ClickDecisionsTests)
#include "ClickDecisionsTests.moc"
