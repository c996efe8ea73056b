// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/GesturePrinting.h"
#include "ZorvikGesture/GestureDebouncer.h"
#include "ZorvikGesture/GestureSettling.h"

#include <QTest>

namespace {

// "P" open palm, "F" fist, "p" pinch, "." nothing: one letter per gesture seen in the update.
std::set<Gesture> observed(const QString& letters)
{
    std::set<Gesture> set;
    // The search is case-sensitive, so "P" and "p" are different gestures; order and repeats do
    // not matter, and a letter not tested here, such as ".", adds nothing.
    if (letters.contains('P'))
        set.insert(Gesture::openPalm);
    if (letters.contains('F'))
        set.insert(Gesture::fist);
    if (letters.contains('p'))
        set.insert(Gesture::pinch);
    return set;
}

// "+openPalm +pinch -fist", or "" for an update without transitions.
QString written(const GestureDebouncer::Transitions& transitions)
{
    QStringList parts;
    for (Gesture gesture : transitions.began)
        parts.append('+' + rawValue(gesture));
    for (Gesture gesture : transitions.ended)
        parts.append('-' + rawValue(gesture));
    return parts.join(' ');
}

// Seconds on the tests' own time line. The added 1000 keeps at(0) distinct from a
// default-constructed time point, which lies at the clock's epoch.
Clock::TimePoint at(double seconds)
{
    return Clock::TimePoint(
        std::chrono::duration_cast<Clock::TimePoint::duration>(std::chrono::duration<double>(1000 + seconds)));
}

} // namespace

class GestureDebouncingTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both lists run in step: entry n of the transitions is what update n must report. The rows
    // fit the debouncer built in debouncing(): four sightings among the last five updates begin a
    // gesture, five misses in a row end it.
    void debouncing_data()
    {
        QTest::addColumn<QStringList>("updates");
        QTest::addColumn<QStringList>("transitions");

        QTest::newRow("four in a row begin at the fourth")
            << QStringList {"P", "P", "P", "P", "P"} << QStringList {"", "", "", "+openPalm", ""};
        // At the fifth update the window is F F . F F, four sightings out of five, so a run
        // without gaps is not needed.
        QTest::newRow("a gap in the window")
            << QStringList {"F", "F", ".", "F", "F"} << QStringList {"", "", "", "", "+fist"};
        // A window of five holds at most three sightings here (p . p . p), one short of four.
        QTest::newRow("alternating never begins")
            << QStringList {"p", ".", "p", ".", "p", ".", "p", ".", "p", "."} << QStringList(10, "");
        // The last two windows are P P . . P and P . . P P: three sightings each, though the row
        // has five in all.
        QTest::newRow("old sightings slide out of the window")
            << QStringList {"P", "P", "P", ".", ".", "P", "P"} << QStringList(7, "");
        // The sighting at update nine sets the run of misses back to zero, so the four misses
        // after it are not added to the four before.
        QTest::newRow("four misses and a sighting keep it") << QStringList {"P", "P", "P", "P", ".", ".", ".", ".", "P",
            ".", ".", ".", "."} << QStringList {"", "", "", "+openPalm", "", "", "", "", "", "", "", "", ""};
        QTest::newRow("five misses in a row end it") << QStringList {"F", "F", "F", "F", ".", ".", ".", ".", "."}
                                                     << QStringList {"", "", "", "+fist", "", "", "", "", "-fist"};
        QTest::newRow("after an end, four fresh sightings") << QStringList {"p", "p", "p", "p", ".", ".", ".", ".", ".",
            "p", "p", "p", "p"} << QStringList {"", "", "", "+pinch", "", "", "", "", "-pinch", "", "", "", "+pinch"};
        QTest::newRow("sightings before the end do not count after it")
            << QStringList {"P", "P", "P", "P", ".", ".", ".", ".", ".", "P", "P", "P"}
            << QStringList {"", "", "", "+openPalm", "", "", "", "", "-openPalm", "", "", ""};
        QTest::newRow("two begin in one update, in fixed order")
            << QStringList {"pP", "Pp", "pP", "Pp"} << QStringList {"", "", "", "+openPalm +pinch"};
        // The fist is seen in all nine updates and stays active; the other two reach their fifth
        // miss together at update nine.
        QTest::newRow("all three begin, two end together") << QStringList {"PFp", "PFp", "PFp", "PFp", "F", "F", "F",
            "F", "F"} << QStringList {"", "", "", "+openPalm +fist +pinch", "", "", "", "", "-openPalm -pinch"};
        // The fist's fourth sighting is update eight and the palm's fifth miss is update nine, so
        // for one update both gestures are active.
        QTest::newRow("a begin and an end in the same update") << QStringList {"P", "P", "P", "P", "F", "F", "F", "F",
            "F"} << QStringList {"", "", "", "+openPalm", "", "", "", "+fist", "-openPalm"};
    }

    void debouncing()
    {
        QFETCH(QStringList, updates);
        QFETCH(QStringList, transitions);
        // One debouncer takes the whole row, because sightings and misses carry over from update
        // to update.
        GestureDebouncer debouncer(5, 4, 5);
        QStringList seen;
        for (const QString& update : updates)
            seen.append(written(debouncer.update(observed(update))));
        QCOMPARE(seen, transitions);
    }

    void activity()
    {
        GestureDebouncer debouncer(5, 4, 5);
        for (Gesture gesture : allGestures)
            QVERIFY(!debouncer.isActive(gesture));
        for (int i = 0; i < 4; ++i)
            QVERIFY(debouncer.update(observed("p")).ended.empty());
        QVERIFY(debouncer.isActive(Gesture::pinch));
        QVERIFY(!debouncer.isActive(Gesture::openPalm));
        // An empty update is a miss for the active gesture and an unseen entry for the others.
        for (int i = 0; i < 4; ++i)
            QVERIFY(debouncer.update({}).isEmpty());
        QVERIFY(debouncer.isActive(Gesture::pinch));
        // The fifth miss in a row ends the pinch, and isActive() changes with the same update that
        // reports it.
        QCOMPARE(debouncer.update({}), (GestureDebouncer::Transitions {{}, {Gesture::pinch}}));
        QVERIFY(!debouncer.isActive(Gesture::pinch));
    }

    void settling_data()
    {
        QTest::addColumn<QList<double>>("starts");
        QTest::addColumn<bool>("stoppedAfter");
        QTest::addColumn<double>("asked");
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<bool>("mayOpen");

        QTest::newRow("just opened") << QList<double> {0} << false << 0.0 << false << false;
        QTest::newRow("9.9 s after") << QList<double> {0} << false << 9.9 << false << false;
        // The limit is inclusive: 10.0 s is enough and 9.9 s is not.
        QTest::newRow("exactly 10 s after") << QList<double> {0} << false << 10.0 << false << true;
        QTest::newRow("long after, while speaking") << QList<double> {0} << false << 600.0 << true << false;
        QTest::newRow("long after") << QList<double> {0} << false << 600.0 << false << true;
        // The question comes 15 s before the recorded start, and a negative age counts as not
        // settled.
        QTest::newRow("before the recorded time") << QList<double> {20} << false << 5.0 << false << false;
        QTest::newRow("never opened") << QList<double> {} << false << 60.0 << false << false;
        // Counted from the second start only 2 s would have passed, and the answer would be no.
        QTest::newRow("a second start keeps the first time") << QList<double> {0, 8} << false << 10.0 << false << true;
        QTest::newRow("stopped") << QList<double> {0} << true << 60.0 << false << false;
    }

    void settling()
    {
        QFETCH(QList<double>, starts);
        QFETCH(bool, stoppedAfter);
        QFETCH(double, asked);
        QFETCH(bool, speaking);
        QFETCH(bool, mayOpen);
        GestureSettling settling;
        for (double start : starts)
            settling.cameraStarted(at(start));
        if (stoppedAfter)
            settling.cameraStopped();
        QCOMPARE(settling.mayOpenTurn(at(asked), speaking), mayOpen);
    }

    // A second start without a stop keeps the first time, so the stop has to clear it: with 0
    // still recorded, the question at 35 would be answered yes. The final comparison also shows
    // that asking leaves the object unchanged.
    void settlingStartsOverAfterAStop()
    {
        GestureSettling settling;
        settling.cameraStarted(at(0));
        settling.cameraStopped();
        QCOMPARE(settling, GestureSettling());
        settling.cameraStarted(at(30));
        QVERIFY(!settling.mayOpenTurn(at(35), false));
        QVERIFY(settling.mayOpenTurn(at(40), false));
        GestureSettling same;
        same.cameraStarted(at(30));
        QCOMPARE(settling, same);
    }
};

// No test here needs an application object or an event loop.
QTEST_APPLESS_MAIN(GestureDebouncingTests)
#include "GestureDebouncingTests.moc"
