// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchCaptionStream.h"
#include "ZorvikHUD/notch/NotchCardFeed.h"
#include "ZorvikHUD/notch/NotchCardStage.h"

#include <QTest>

using Change = NotchCardFeed::Change;

// Checks the rules that decide which cards and captions the notch takes up, without any widget. In
// the card feed, apply() and retire() follow the standing proposal and answer with a change: show,
// retire or leave as is. notice() is asked separately, picks the card worth a receipt and
// remembers the ids of finished ones. The caption stream answers with the text to show, or with no
// value when the line should stay. Feed and stream keep state between calls, so a data row is a
// sequence of inputs with one expected answer each, run on a fresh object.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(QList<ActionCardSpec>)
Q_DECLARE_METATYPE(QList<QList<ActionCardSpec>>)
Q_DECLARE_METATYPE(QList<Change>)
Q_DECLARE_METATYPE(std::optional<ActionCardSpec>)
Q_DECLARE_METATYPE(QList<std::optional<ActionCardSpec>>)
Q_DECLARE_METATYPE(QList<std::optional<QString>>)

namespace {

// Cards differ only in id, state and title, so two made with the same arguments compare equal. The
// tables depend on this when they name an expected card.
ActionCardSpec card(const QString& id, ActionCardState state, const QString& title = "Send the report")
{
    ActionCardSpec spec;
    spec.id = id;
    spec.app = "gmail";
    spec.title = title;
    spec.state = state;
    spec.pill = "Sending";
    return spec;
}

const auto proposed = ActionCardState::proposed;
const auto pending = ActionCardState::pending;
const auto done = ActionCardState::done;
const auto failed = ActionCardState::failed;
const auto unconfirmed = ActionCardState::unconfirmed;
const auto cleared = ActionCardState::cleared;

} // namespace

class NotchFeedTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each inner list is the complete set of cards at one moment, so a proposal that the next list
    // leaves out counts as gone. The last column is the proposal still standing after the final
    // list.
    void decisions_data()
    {
        QTest::addColumn<QList<QList<ActionCardSpec>>>("lists");
        QTest::addColumn<QList<Change>>("changes");
        QTest::addColumn<std::optional<ActionCardSpec>>("proposal");

        const ActionCardSpec a = card("a", proposed);
        const ActionCardSpec b = card("b", proposed);
        using Lists = QList<QList<ActionCardSpec>>;
        using Changes = QList<Change>;

        // The inner braces are one empty list, not none at all, so one answer is expected.
        QTest::newRow("empty list") << Lists {{}} << Changes {Change::unchanged()} << std::optional<ActionCardSpec>();
        QTest::newRow("same proposal twice")
            << Lists {{a}, {a}} << Changes {Change::show(a), Change::unchanged()} << std::optional(a);
        // The second list no longer holds a, which retires it; the third finds nothing standing,
        // so the retirement is not reported again.
        QTest::newRow("no longer listed")
            << Lists {{a}, {card("z", done)}, {}} << Changes {Change::show(a), Change::retire(), Change::unchanged()}
            << std::optional<ActionCardSpec>();
        QTest::newRow("listed as cleared")
            << Lists {{a}, {card("a", cleared)}} << Changes {Change::show(a), Change::retire()}
            << std::optional<ActionCardSpec>();
        QTest::newRow("proposed then done")
            << Lists {{a}, {card("a", done)}} << Changes {Change::show(a), Change::retire()}
            << std::optional<ActionCardSpec>();
        // The id is the same, but the whole card is compared, so a new title alone is enough to
        // show it again.
        QTest::newRow("changed title shows again")
            << Lists {{a}, {card("a", proposed, "Send it now")}}
            << Changes {Change::show(a), Change::show(card("a", proposed, "Send it now"))}
            << std::optional(card("a", proposed, "Send it now"));
        QTest::newRow("later proposal wins") << Lists {{a, b}} << Changes {Change::show(b)} << std::optional(b);
        // The last entry for an id counts: a ends as pending within the same list, so it is never
        // shown. The next row has the two entries the other way round.
        QTest::newRow("proposed then ended in one list")
            << Lists {{a, card("a", pending)}} << Changes {Change::unchanged()} << std::optional<ActionCardSpec>();
        QTest::newRow("ended then proposed in one list")
            << Lists {{card("a", pending), a}} << Changes {Change::show(a)} << std::optional(a);
        QTest::newRow("another card's state leaves it")
            << Lists {{a}, {a, card("b", failed)}} << Changes {Change::show(a), Change::unchanged()}
            << std::optional(a);
    }

    void decisions()
    {
        QFETCH(QList<QList<ActionCardSpec>>, lists);
        QFETCH(QList<Change>, changes);
        QFETCH(std::optional<ActionCardSpec>, proposal);

        NotchCardFeed feed;
        QList<Change> seen;
        for (const QList<ActionCardSpec>& list : lists)
            seen.append(feed.apply(list));
        QCOMPARE(seen, changes);
        QCOMPARE(feed.proposal(), proposal);
    }

    // Retiring by id acts only on the standing proposal; with none, or with another card's id,
    // nothing changes and the proposal stays.
    void retiring()
    {
        NotchCardFeed feed;
        QCOMPARE(feed.retire("a"), Change::unchanged());
        feed.apply({card("a", proposed)});
        QCOMPARE(feed.retire("b"), Change::unchanged());
        QVERIFY(feed.proposal());
        QCOMPARE(feed.retire("a"), Change::retire());
        QCOMPARE(feed.proposal(), std::nullopt);
        // The same card listed again as proposed comes back.
        QCOMPARE(feed.apply({card("a", proposed)}), Change::show(card("a", proposed)));
    }

    void receipts_data()
    {
        QTest::addColumn<QList<QList<ActionCardSpec>>>("lists");
        QTest::addColumn<QList<std::optional<ActionCardSpec>>>("notices");

        using Lists = QList<QList<ActionCardSpec>>;
        using Notices = QList<std::optional<ActionCardSpec>>;
        // No value means that the list gives no receipt.
        const std::optional<ActionCardSpec> none;

        QTest::newRow("empty") << Lists {{}} << Notices {none};
        QTest::newRow("proposed and cleared are skipped")
            << Lists {{card("a", proposed), card("b", cleared)}} << Notices {none};
        QTest::newRow("pending") << Lists {{card("a", pending)}} << Notices {card("a", pending)};
        // Both cards qualify, and the one further down the list is the answer.
        QTest::newRow("later finished card wins")
            << Lists {{card("a", done), card("b", failed)}} << Notices {card("b", failed)};
        // Being remembered as finished does not silence a finished card; it only holds back a
        // later pending entry with the same id.
        QTest::newRow("finished card noticed on every list")
            << Lists {{card("a", done)}, {card("a", done)}} << Notices {card("a", done), card("a", done)};
        // Unconfirmed counts as finished too, so the pending entry that arrives after it is
        // ignored.
        QTest::newRow("pending after finishing is not noticed")
            << Lists {{card("a", unconfirmed)}, {card("a", pending)}} << Notices {card("a", unconfirmed), none};
        QTest::newRow("proposed, then done")
            << Lists {{card("a", proposed)}, {card("a", done)}} << Notices {none, card("a", done)};
    }

    void receipts()
    {
        QFETCH(QList<QList<ActionCardSpec>>, lists);
        QFETCH(QList<std::optional<ActionCardSpec>>, notices);

        NotchCardFeed feed;
        QList<std::optional<ActionCardSpec>> seen;
        for (const QList<ActionCardSpec>& list : lists)
            seen.append(feed.notice(list));
        QCOMPARE(seen, notices);
    }

    void finishedIdsAreBounded()
    {
        NotchCardFeed feed;
        feed.notice({card("a", done), card("b", done)}); // both remembered, not only the answer
        QCOMPARE(feed.finished(), (QStringList {"a", "b"}));
        QList<ActionCardSpec> many;
        // With a and b these make 19 ids. There is room for 16, so the three oldest, a, b and 0,
        // drop out and the list runs from 1 to 16.
        for (int i = 0; i < 17; ++i)
            many.append(card(QString::number(i), done));
        feed.notice(many);
        QCOMPARE(feed.finished().size(), 16);
        QCOMPARE(feed.finished().first(), "1");
        QCOMPARE(feed.finished().last(), "16");
        // A remembered id moves to the end instead of being added twice.
        feed.notice({card("5", failed)});
        QCOMPARE(feed.finished().size(), 16);
        QCOMPARE(feed.finished().last(), "5");
        QCOMPARE(feed.finished().count("5"), 1);
        // The oldest id has been forgotten: its pending entry shows again.
        QCOMPARE(feed.notice({card("a", pending)}), std::optional(card("a", pending)));
        // Id 3 is still remembered, so its pending entry stays hidden, unlike that of a just
        // before.
        QCOMPARE(feed.notice({card("3", pending)}), std::nullopt);
    }

    // A new stage admits both kinds, as does one held by lite. A notice keeps activity out but
    // gives way to another notice; mission and connect turn both away.
    void stage()
    {
        NotchCardStage stage;
        QVERIFY(stage.admitsActivity() && stage.admitsNotice());
        stage.tenant = NotchCardTenant::lite;
        QVERIFY(stage.admitsActivity() && stage.admitsNotice());
        stage.tenant = NotchCardTenant::notice;
        QVERIFY(!stage.admitsActivity() && stage.admitsNotice());
        stage.tenant = NotchCardTenant::mission;
        QVERIFY(!stage.admitsActivity() && !stage.admitsNotice());
        stage.tenant = NotchCardTenant::connect;
        QVERIFY(!stage.admitsActivity() && !stage.admitsNotice());
    }

    void captions_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<std::optional<QString>>>("shown");

        using Shown = QList<std::optional<QString>>;
        // No value leaves the line as it is, whereas an empty string clears it.
        const std::optional<QString> none;
        const QString eleven = "Open my mai"; // eleven characters

        // A caption that repeats the start or end of the one on show is dropped, whatever its
        // case.
        QTest::newRow("first five characters") << QStringList {eleven, "open "} << Shown {eleven, none};
        QTest::newRow("last five in another case") << QStringList {eleven, "Y MAI"} << Shown {eleven, none};
        // This matches the start as well, but pieces of two or three characters are too short for
        // that rule and are shown.
        QTest::newRow("two characters are shown") << QStringList {eleven, "Op"} << Shown {eleven, "Op"};
        QTest::newRow("three characters are shown") << QStringList {eleven, "Ope"} << Shown {eleven, "Ope"};
        // The fragment rule does not cover a caption as long as the one on show, and the check for
        // equal text minds the case, so this one goes through.
        QTest::newRow("same text in another case")
            << QStringList {eleven, "OPEN MY MAI"} << Shown {eleven, "OPEN MY MAI"};
        QTest::newRow("same text again") << QStringList {eleven, " Open my mai\n"} << Shown {eleven, none};
        QTest::newRow("middle fragment is shown") << QStringList {eleven, "en my"} << Shown {eleven, "en my"};
        // The first blank answers with an empty string to clear the line; the second finds it
        // already clear and changes nothing. For the same reason a blank first caption gives no
        // value.
        QTest::newRow("blank clears once") << QStringList {eleven, "  ", "\n"} << Shown {eleven, "", none};
        QTest::newRow("blank first") << QStringList {" "} << Shown {none};
        QTest::newRow("trimmed") << QStringList {"  hello there \n"} << Shown {"hello there"};
        QTest::newRow("300 characters cut to 240") << QStringList {QString(300, 'x')} << Shown {QString(240, 'x')};
        // An emoji with a modifier is one character, and a cut never splits it.
        const QString wave = QString::fromUtf8("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD");
        // The emoji is the 240th character, so it is kept whole and only the b is cut, although
        // the result is longer than 240 when counted in QChars.
        QTest::newRow("characters as the user sees them")
            << QStringList {QString(239, 'a') + wave + "b"} << Shown {QString(239, 'a') + wave};
    }

    void captions()
    {
        QFETCH(QStringList, captions);
        QFETCH(QList<std::optional<QString>>, shown);

        NotchCaptionStream stream;
        QList<std::optional<QString>> seen;
        for (const QString& caption : captions)
            seen.append(stream.accept(caption));
        QCOMPARE(seen, shown);
    }

    void hugeCaptionsAreCut()
    {
        NotchCaptionStream stream;
        const QString huge = QString(5'000'000, QChar('w'));
        QCOMPARE(stream.accept(huge)->size(), 240);
        // The text the stream remembers is cut as well, not just the one it returns.
        QCOMPARE(stream.text().size(), 240);
    }
};

// Runs on a QCoreApplication, so no display is needed; a test here that created a widget would
// abort.
QTEST_GUILESS_MAIN(NotchFeedTests)
#include "NotchFeedTests.moc"
