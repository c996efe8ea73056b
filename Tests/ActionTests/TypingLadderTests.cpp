// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/TypingLadder.h"

#include <QTest>

namespace {

// Stands for a field whose contents could not be read. route() turns it into an empty optional,
// which leaves "" free to mean a field that was read and holds nothing.
const QString none = QStringLiteral("<none>");

// The clause is the one part that differs between rows: either the named application sends on
// Enter, or that cannot be told.
QString lineBreakRefusal(const QString& clause)
{
    return "this text has a line break and the only way left to type it is one key at a time — a synthesized "
           "Enter SENDS a half-written message ("
        + clause + "). Neither writing the field directly nor pasting is available here. Nothing was typed.";
}

// The seconds are passed in rather than worked out here, so the rows pin the ladder's own
// estimate: 2 for 2001 characters, 12 for 10000.
QString longRefusal(int count, int seconds)
{
    return QStringLiteral("that is %1 characters and the only way left to type it is one key at a time — about %2 "
                          "seconds of holding your keyboard, during which anything you type would land in the "
                          "middle of it. Nothing was typed.")
        .arg(count)
        .arg(seconds);
}

} // namespace

// Checks the choice of a way to type as a pure function of its arguments: text, field state,
// application name and clipboard access go in, a rung and its reason come out. No window or
// clipboard is touched, so the rows can describe situations that are hard to set up on a desktop.
class TypingLadderTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Values are streamed in the order of the columns below, and their types must match. Plain
    // literals are fine for the text columns because QTest stores them as QString.
    void route_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("settable");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("pasteboard");
        QTest::addColumn<QString>("rung");
        QTest::addColumn<QString>("why");

        const QString emoji = QStringLiteral("ok 👍");
        const QString astralRefusal = QStringLiteral(
            "this text has an emoji (or another character outside the basic plane) in it and the only way left to "
            "type it is one key at a time — measured, that delivers half of each one and what lands is corrupt "
            "text, not a wrong glyph. Nothing was typed.");

        // A direct write and a paste are both possible here, so the refusal comes from the empty
        // text alone.
        QTest::newRow("empty text") << "" << true << ""
                                    << "Notes" << true << "refuse"
                                    << "there is no text to type";
        QTest::newRow("empty settable field, no pasteboard") << "hi" << true << ""
                                                             << "Notes" << false << "setValue"
                                                             << "the focused field is empty and accepts a direct write";
        // Differs from the row above by the pasteboard alone, which shows that a direct write is
        // preferred and leaves the user's clipboard out of it.
        QTest::newRow("empty settable field wins over the pasteboard")
            << "hi" << true << ""
            << "Notes" << true << "setValue"
            << "the focused field is empty and accepts a direct write";
        // A direct write replaces the whole value and would lose "old", so a settable field still
        // gets a paste.
        QTest::newRow("field with text") << "hi" << true << "old"
                                         << "Notes" << true << "paste"
                                         << "the field already has text in it, so pasting inserts instead of replacing";
        // Unknown contents are handled like existing text: there may be something to lose.
        QTest::newRow("unreadable field")
            << "hi" << true << none << "Notes" << true << "paste"
            << "the field's contents could not be read, so its value must not be replaced";
        QTest::newRow("not settable") << "hi" << false << ""
                                      << "Notes" << true << "paste"
                                      << "the focused field does not accept a direct write";
        QTest::newRow("keys only") << "hi" << false << none << "Notes" << false << "keys"
                                   << "neither a direct write nor a paste is available here";
        // With neither a write nor a paste possible, keys are what is left, and a line break rules
        // them out. The reason quotes the name as it was given, with its ".app".
        QTest::newRow("line break in a chat") << "one\ntwo" << false << none << "Slack.app" << false << "refuse"
                                              << lineBreakRefusal("Slack.app sends on Enter");
        QTest::newRow("line break elsewhere") << "one\ntwo" << false << none << "Notes" << false << "refuse"
                                              << lineBreakRefusal("I can't tell whether this field sends on Enter");
        // The name is recognised although it has two spaces, yet the reason keeps both:
        // normalising serves the lookup, not the wording.
        QTest::newRow("two spaces in the chat name") << "a\nb" << false << none << "Microsoft  Teams" << false
                                                     << "refuse" << lineBreakRefusal("Microsoft  Teams sends on Enter");
        QTest::newRow("chat name in capitals")
            << "a\nb" << false << none << "DISCORD" << false << "refuse" << lineBreakRefusal("DISCORD sends on Enter");
        // The capital A keeps the suffix on, so the name is not found among the chats. The text is
        // refused all the same, with the clause for an unknown application.
        QTest::newRow(".App stays") << "a\nb" << false << none << "Slack.App" << false << "refuse"
                                    << lineBreakRefusal("I can't tell whether this field sends on Enter");
        QTest::newRow("emoji without pasteboard")
            << emoji << false << none << "Notes" << false << "refuse" << astralRefusal;
        // The same emoji is acceptable once a paste is possible; what it rules out is typing by
        // keys.
        QTest::newRow("emoji with pasteboard") << emoji << false << none << "Notes" << true << "paste"
                                               << "the focused field does not accept a direct write";
        // The longest text still typed by keys; one character more, in the next row, is refused.
        QTest::newRow("2000 characters") << QString(2000, u'a') << false << none << "Notes" << false << "keys"
                                         << "neither a direct write nor a paste is available here";
        QTest::newRow("2001 characters") << QString(2001, u'a') << false << none << "Notes" << false << "refuse"
                                         << longRefusal(2001, 2);
        QTest::newRow("10000 characters")
            << QString(10000, u'a') << false << none << "Notes" << false << "refuse" << longRefusal(10000, 12);
        // The letter and its combining accent are two code units and two code points, 4000 of each
        // in total. The text still passes the limit of 2000, so the length counts characters as a
        // reader sees them.
        QTest::newRow("2000 accented characters of two code units each")
            << QStringLiteral("e\u0301").repeated(2000) << false << none << "Notes" << false << "keys"
            << "neither a direct write nor a paste is available here";
    }
    void route()
    {
        QFETCH(QString, text);
        QFETCH(bool, settable);
        QFETCH(QString, existing);
        QFETCH(QString, app);
        QFETCH(bool, pasteboard);
        QFETCH(QString, rung);
        QFETCH(QString, why);
        // Comparing with the marker has to happen here because a QString column cannot hold a
        // missing value.
        const auto value = existing == none ? std::nullopt : std::optional(existing);
        const TypingRoute route = TypingLadder::route(text, settable, value, app, pasteboard);
        QCOMPARE(TypingRungs::rawValue(route.rung), rung);
        QCOMPARE(route.why, why);
    }

    void rungsFromLeadToTheEnd()
    {
        using R = TypingRung;
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        // The list starts with the given rung and goes on with the later ones; refuse gives
        // nothing to try.
        QCOMPARE(TypingLadder::rungsFrom(R::setValue), (QList<R> {R::setValue, R::paste, R::keys}));
        QCOMPARE(TypingLadder::rungsFrom(R::paste), (QList<R> {R::paste, R::keys}));
        QCOMPARE(TypingLadder::rungsFrom(R::keys), (QList<R> {R::keys}));
        QVERIFY(TypingLadder::rungsFrom(R::refuse).isEmpty());
    }

    void rungsRoundTripTheirNames()
    {
        QStringList names;
        for (TypingRung rung : TypingRungs::allCases) {
            names.append(TypingRungs::rawValue(rung));
            QCOMPARE(TypingRungs::fromRawValue(names.last()), rung);
        }
        // Pins the order of allCases as well as the spelling of the names.
        QCOMPARE(names, (QStringList {"setValue", "paste", "keys", "refuse"}));
        // Names are matched with their case, so "Paste" is not "paste".
        QVERIFY(!TypingRungs::fromRawValue(QStringLiteral("Paste")));
        // Two routes are equal when both the rung and the reason agree; the same rung with another
        // reason differs.
        QVERIFY(TypingRoute(TypingRung::keys, "a") == TypingRoute(TypingRung::keys, "a"));
        QVERIFY(TypingRoute(TypingRung::keys, "a") != TypingRoute(TypingRung::keys, "b"));
    }

    // Astral means beyond U+FFFF, where UTF-16 needs two code units. The emoji and the
    // double-struck A are there; accented letters, the check mark and the Japanese characters are
    // not, though none of them is ASCII.
    void astralCharacters()
    {
        QVERIFY(TypingLadder::hasAstral(QStringLiteral("a😀")));
        QVERIFY(TypingLadder::hasAstral(QStringLiteral("𝔸")));
        QVERIFY(!TypingLadder::hasAstral(QStringLiteral("héllo ✓ 日本")));
        QVERIFY(!TypingLadder::hasAstral(QString()));
    }

    void appNamesAreNormalised()
    {
        // The outer spaces go, the inner run shrinks to one, ".app" is dropped and the rest is
        // lowercased. The trailing space must not hide the suffix, and the second name shows that
        // the suffix is matched before the case is folded.
        QCOMPARE(TypingLadder::normalizedAppName(QStringLiteral("  Microsoft   Teams.app ")),
            QStringLiteral("microsoft teams"));
        QCOMPARE(TypingLadder::normalizedAppName(QStringLiteral("Slack.App")), QStringLiteral("slack.app"));
    }
};

// A core application is enough because nothing here needs a display.
QTEST_GUILESS_MAIN(TypingLadderTests)
#include "TypingLadderTests.moc"
