// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/LaneRouter.h"

#include <QTest>

using Lane = std::optional<VoiceLane>;

// Pins how LaneRouter sends an utterance to the realtime or the classic lane. The tests follow the
// path of the text: the word tables, normalized() which brings an utterance into the form of the
// marker entries, route() which picks a lane from it, and lane(), where a value pinned in the
// environment goes before the routing. Most of it is table-driven, with the rows in a _data slot
// and the check in the slot of the same name.
class LaneRouterTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tablesAreWhole()
    {
        // The sizes are fixed on purpose: adding or dropping an entry fails here until the number
        // is changed with it.
        QCOMPARE(LaneRouter::conversationalWhole().size(), 49);
        QCOMPARE(LaneRouter::groundedMarkers().size(), 211);
        QCOMPARE(LaneRouter::conversationalMarkers().size(), 83);
        QCOMPARE(LaneRouter::questionOpeners().size(), 20);
        QCOMPARE(LaneRouter::groundingPronouns().size(), 10);
        // A marker must already be in normalized form. An entry such as "What's" would normalize
        // to "whats" and fail here.
        for (const QString& entry : LaneRouter::groundedMarkers() + LaneRouter::conversationalMarkers())
            QCOMPARE(LaneRouter::normalized(entry), entry);
    }

    void normalized_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("greeting") << "Hey, Zorvik!"
                                  << "hey zorvik";
        // An apostrophe vanishes without leaving a gap, so the word stays whole, while other
        // punctuation parts words, as in "5-minute", which becomes "5 minute".
        QTest::newRow("apostrophe") << "What's on my screen?"
                                    << "whats on my screen";
        QTest::newRow("curly apostrophe") << "What\u2019s up"
                                          << "whats up";
        // Any run of blanks and punctuation shrinks to one blank, and none is left at either end.
        QTest::newRow("runs of punctuation") << "  --wait...  what?? "
                                             << "wait what";
        // The emoji carries a skin tone, so it is several code units long; together with the line
        // break it still leaves a single blank.
        QTest::newRow("emoji and line breaks") << "ok 👍🏽\nthanks"
                                               << "ok thanks";
        QTest::newRow("accents kept") << "Ça va, CAFÉ"
                                      << "ça va café";
        QTest::newRow("digits") << "Set a 5-minute timer"
                                << "set a 5 minute timer";
        QTest::newRow("punctuation only") << "?!..."
                                          << "";
    }

    void normalized()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LaneRouter::normalized(text), expected);
    }

    void route_data()
    {
        QTest::addColumn<QString>("utterance");
        QTest::addColumn<VoiceLane>("lane");
        // Nothing to go by means the classic lane. The "?!" below normalizes to an empty text and
        // lands in the same case.
        QTest::newRow("empty") << "" << VoiceLane::classic;
        QTest::newRow("punctuation only") << "?!" << VoiceLane::classic;
        QTest::newRow("hey zorvik") << "Hey Zorvik" << VoiceLane::realtime;
        QTest::newRow("what's up") << "What's up?" << VoiceLane::realtime;
        // The utterance holds both a courtesy and a request about the screen; the grounded part
        // decides, wherever it stands.
        QTest::newRow("grounded beats conversational") << "thank you, what's on my screen" << VoiceLane::classic;
        QTest::newRow("thanks, open my mail") << "thanks, open my mail" << VoiceLane::classic;
        QTest::newRow("time is grounded") << "what time is it" << VoiceLane::classic;
        QTest::newRow("short open question") << "who won the world cup" << VoiceLane::realtime;
        QTest::newRow("long question, no pronoun") << "who won the world cup in 1998" << VoiceLane::realtime;
        // Three words are enough for classic when one is a grounding pronoun; the questions above
        // hold none and go realtime.
        QTest::newRow("pronoun") << "is it raining" << VoiceLane::classic;
        QTest::newRow("why") << "why" << VoiceLane::realtime;
        QTest::newRow("why in a sentence") << "but why would anybody do such a thing" << VoiceLane::realtime;
        // "table" begins with "tab" but must not match it. The next row has "tab" as a word of its
        // own and turns classic.
        QTest::newRow("whole words only") << "a table of contents" << VoiceLane::realtime;
        QTest::newRow("tab as a word") << "open a new tab please" << VoiceLane::classic;
        QTest::newRow("multi-word marker") << "what does that mean" << VoiceLane::classic;
        QTest::newRow("memory") << "From now on call me Sam" << VoiceLane::classic;
        QTest::newRow("no marker at all") << "tell the old joke about the penguin again" << VoiceLane::realtime;
        QTest::newRow("pronoun in a long sentence") << "the one about those penguins was better" << VoiceLane::classic;
    }

    void route()
    {
        QFETCH(QString, utterance);
        QFETCH(VoiceLane, lane);
        QCOMPARE(LaneRouter::route(utterance), lane);
    }

    void pinnedLane_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<Lane>("lane");
        // An empty Lane means that nothing is pinned, which is different from being pinned to
        // classic.
        QTest::newRow("unset") << std::optional<QString>() << Lane();
        // Blanks around the value and its case don't matter, so this reads as "off".
        QTest::newRow("OFF with blanks") << std::optional<QString>("  OFF \n") << Lane(VoiceLane::classic);
        QTest::newRow("0") << std::optional<QString>("0") << Lane(VoiceLane::classic);
        QTest::newRow("no") << std::optional<QString>("no") << Lane(VoiceLane::classic);
        QTest::newRow("false") << std::optional<QString>("False") << Lane(VoiceLane::classic);
        QTest::newRow("yes") << std::optional<QString>("yes") << Lane(VoiceLane::realtime);
        QTest::newRow("1") << std::optional<QString>("1") << Lane(VoiceLane::realtime);
        QTest::newRow("on") << std::optional<QString>("On") << Lane(VoiceLane::realtime);
        QTest::newRow("true") << std::optional<QString>("TRUE") << Lane(VoiceLane::realtime);
        // An unrecognized value pins nothing, just as an empty one does; it does not fall back to
        // either lane.
        QTest::newRow("2") << std::optional<QString>("2") << Lane();
        QTest::newRow("empty") << std::optional<QString>("") << Lane();
    }

    void pinnedLane()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(Lane, lane);
        // A default-constructed environment is empty, so the variable of the process running the
        // tests cannot slip into a row.
        QProcessEnvironment env;
        if (value)
            env.insert("HALVO_REALTIME", *value);
        QCOMPARE(LaneRouter::pinnedLane(env), lane);
        // Unpinned, "open my mail" is classic and "hello" is realtime. Whichever lane a row pins,
        // one of the two checks therefore shows it overriding the routing.
        QCOMPARE(LaneRouter::lane("open my mail", env), lane.value_or(VoiceLane::classic));
        QCOMPARE(LaneRouter::lane("hello", env), lane.value_or(VoiceLane::realtime));
    }

    void rawValues()
    {
        QCOMPARE(rawValue(VoiceLane::realtime), "realtime");
        QCOMPARE(rawValue(VoiceLane::classic), "classic");
    }
};

QTEST_APPLESS_MAIN(LaneRouterTests)
#include "LaneRouterTests.moc"
