// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/ActionCardSpec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// Checks how a JSON object becomes an action card, and how cards, their states and their fields
// compare and read back. The tables pair JSON text with the card expected from it, or with no
// card, and the reading test compares the two whole, so a row also proves that untouched members
// keep their defaults. Small builders make the expected cards, and a printer spells out both sides
// when they differ. The declarations here let Qt Test store cards in table columns.
Q_DECLARE_METATYPE(std::optional<ActionCardSpec>)
Q_DECLARE_METATYPE(ActionCardSpec)

namespace {

// JSON written with single quotes, which keeps the tables readable.
QJsonObject object(const char* json)
{
    // Each single quote is replaced, so a literal cannot contain an apostrophe. Text that fails to
    // parse gives an empty object, which reads like a card without an id.
    return QJsonDocument::fromJson(QByteArray(json).replace('\'', '"')).object();
}

// Builds what the reader should produce from an id and a title alone; the rows then change just
// the members they are about.
ActionCardSpec card(const QString& id, const QString& title, ActionCardState state = ActionCardState::pending)
{
    ActionCardSpec spec;
    spec.id = id;
    spec.title = title;
    // The pill text falls back to the title when the JSON has none, so the expected card does the
    // same.
    spec.pill = title;
    spec.state = state;
    return spec;
}

// Works on its own copy of the card, so a shared base can be passed in and stays as it was.
ActionCardSpec withFields(ActionCardSpec spec, QList<ActionCardField> fields)
{
    spec.fields = std::move(fields);
    return spec;
}

QString describe(const std::optional<ActionCardSpec>& spec)
{
    // Refused input has no card to print, and both sides of a failed comparison can be in that
    // state.
    if (!spec)
        return QStringLiteral("no card");
    // A field prints as label, values and kind, for example "Tags=work|urgent/chips".
    QStringList fields;
    for (const ActionCardField& field : spec->fields)
        fields.append(field.label + QLatin1Char('=') + field.values.join(QLatin1Char('|')) + QLatin1Char('/')
            + ActionCardField::rawValue(field.kind));
    // Absent members print as "-", which sets them apart from present but empty ones. Passing the
    // texts in one call fills the places in a single pass, so a "%2" inside a title is not
    // replaced in turn.
    return QStringLiteral("id=%1 app=%2 bundle=%3 glyph=%4 title=%5 fields=[%6] label=%7 url=%8 state=%9 pill=%10 "
                          "detail=%11")
        .arg(spec->id, spec->app, spec->bundleID.value_or("-"), spec->glyph.value_or("-"), spec->title,
            fields.join(", "), spec->actionLabel.value_or("-"), spec->actionURL.value_or("-"), spec->state.rawValue(),
            spec->pill, spec->detail.value_or("-"));
}

} // namespace

class ActionCardModelTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("dismissal");
        QTest::newRow("proposed") << "proposed" << false << false;
        QTest::newRow("pending") << "pending" << false << false;
        QTest::newRow("done") << "done" << true << false;
        QTest::newRow("failed") << "failed" << true << false;
        QTest::newRow("unconfirmed") << "unconfirmed" << true << false;
        // Cleared is the one state that both ends a card and dismisses it. The other three
        // terminal states end it without dismissing it.
        QTest::newRow("cleared") << "cleared" << true << true;
    }

    void states()
    {
        QFETCH(QString, raw);
        QFETCH(bool, terminal);
        QFETCH(bool, dismissal);
        const std::optional<ActionCardState> state = ActionCardState::fromRawValue(raw);
        // A failed check leaves the test here, before the lines below dereference an empty state.
        QVERIFY(state);
        // The name must survive the way there and back, since cards are read by it and printed
        // with it.
        QCOMPARE(state->rawValue(), raw);
        QCOMPARE(state->isTerminal(), terminal);
        QCOMPARE(state->isDismissal(), dismissal);
    }

    void unknownStateNames()
    {
        // State and kind names match exactly, capitals included. The lookup reports an unknown
        // name as absent and leaves the choice of a default to its caller.
        QVERIFY(!ActionCardState::fromRawValue(u"Done"));
        QVERIFY(!ActionCardState::fromRawValue(u"finished"));
        QVERIFY(!ActionCardState::fromRawValue(u""));
        QVERIFY(!ActionCardField::kindFromRawValue(u"Chips"));
        QCOMPARE(ActionCardField::kindFromRawValue(u"meta"), ActionCardField::Kind::meta);
    }

    void reading_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<std::optional<ActionCardSpec>>("expected");
        // Has the column's exact type, which a bare std::nullopt would not.
        const std::optional<ActionCardSpec> none;

        // The id is the one key no card can do without: missing, of another type, empty or blank,
        // it refuses the whole object.
        QTest::newRow("no id") << object("{'title': 'Send it'}") << none;
        QTest::newRow("number id") << object("{'id': 7, 'title': 'Send it'}") << none;
        QTest::newRow("empty id") << object("{'id': '', 'title': 'Send it'}") << none;
        // The id a decision sends is the id the card holds: both without surrounding whitespace.
        QTest::newRow("blank id") << object("{'id': ' \\n\\t ', 'title': 'Send it'}") << none;
        QTest::newRow("id with whitespace around")
            << object("{'id': ' c1\\n', 'title': 'Send it'}") << std::optional(card("c1", "Send it"));
        // A title is required too, and one of the wrong type counts as missing. Cleared cards are
        // the exception.
        QTest::newRow("pending without title") << object("{'id': 'c1', 'state': 'pending'}") << none;
        QTest::newRow("title of the wrong type") << object("{'id': 'c1', 'title': 3}") << none;
        {
            // A cleared card needs no title, so title and pill are both empty here.
            ActionCardSpec cleared = card("c1", "", ActionCardState::cleared);
            QTest::newRow("cleared without title")
                << object("{'id': 'c1', 'state': 'cleared'}") << std::optional(cleared);
        }
        // Shows the defaults: pending, the title as pill, no fields and no link.
        QTest::newRow("minimal") << object("{'id': 'c1', 'title': 'Send it'}") << std::optional(card("c1", "Send it"));
        // A state that is unknown, wrongly capitalised or no string does not refuse the card; it
        // becomes pending.
        QTest::newRow("state Done is pending")
            << object("{'id': 'c1', 'title': 'T', 'state': 'Done'}") << std::optional(card("c1", "T"));
        QTest::newRow("state finished is pending")
            << object("{'id': 'c1', 'title': 'T', 'state': 'finished'}") << std::optional(card("c1", "T"));
        QTest::newRow("state of the wrong type")
            << object("{'id': 'c1', 'title': 'T', 'state': 2}") << std::optional(card("c1", "T"));
        // Runs through the six known names. Each row has a title, so cleared is also shown to keep
        // one when it is given.
        for (const char* state : {"proposed", "pending", "done", "failed", "unconfirmed", "cleared"}) {
            const QJsonObject json {{"id", "c1"}, {"title", "T"}, {"state", state}};
            // The dereference relies on the names in this list being known states, as the states
            // test checks.
            QTest::addRow("state %s", state)
                << json << std::optional(card("c1", "T", *ActionCardState::fromRawValue(QString::fromLatin1(state))));
        }
        {
            // Sets each member to something other than its default, so a key that is read into the
            // wrong place or dropped makes the comparison fail. The unknown key "extra" must leave
            // no trace.
            ActionCardSpec full = card("c9", "Reply to Ann", ActionCardState::proposed);
            full.app = "gmail";
            full.bundleID = "org.gnome.Evolution";
            full.glyph = "envelope.fill";
            full.actionURL = "https://mail.example.com/x";
            full.actionLabel = "Open";
            full.pill = "Draft ready";
            full.detail = "Sent at 9:41";
            // A single "value" becomes a list of one, and a field without a kind is text. An empty
            // label is allowed, unlike a missing one.
            full.fields = {{"To", {"ann@example.com"}, ActionCardField::Kind::text},
                {"Tags", {"work", "urgent"}, ActionCardField::Kind::chips},
                {"", {"via Gmail"}, ActionCardField::Kind::meta}};
            QTest::newRow("every key") << object(
                "{'id': 'c9', 'title': 'Reply to Ann', 'state': 'proposed',"
                "                'app': 'gmail', 'bundle_id': 'org.gnome.Evolution', 'glyph': 'envelope.fill',"
                "                'action_url': 'https://mail.example.com/x', 'action_label': 'Open', 'pill': 'Draft "
                "ready',"
                "                'detail': 'Sent at 9:41', 'extra': {'ignored': true},"
                "                'fields': [{'label': 'To', 'value': 'ann@example.com'},"
                "                           {'label': 'Tags', 'kind': 'chips', 'values': ['work', 'urgent']},"
                "                           {'label': '', 'kind': 'meta', 'value': 'via Gmail'}]}")
                                       << std::optional(full);
        }
        // Empty strings are dropped from the list one by one: "a", "" and "b" leave two values.
        QTest::newRow("values skip empty strings")
            << object("{'id': 'c', 'title': 'T', 'fields': [{'label': 'To', 'values': ['a', '', 'b']}]}")
            << std::optional(withFields(card("c", "T"), {{"To", {"a", "b"}, ActionCardField::Kind::text}}));
        // An array of values takes precedence even when it is empty, so "x" is not used. The field
        // is then left without values and is dropped.
        QTest::newRow("empty values array hides value")
            << object("{'id': 'c', 'title': 'T', 'fields': [{'label': 'To', 'values': [], 'value': 'x'}]}")
            << std::optional(card("c", "T"));
        // One entry that is no string makes the whole array count as absent, so "value" is used
        // instead.
        QTest::newRow("mixed values array counts as missing")
            << object("{'id': 'c', 'title': 'T', 'fields': [{'label': 'To', 'values': ['a', 1], 'value': 'x'}]}")
            << std::optional(withFields(card("c", "T"), {{"To", {"x"}, ActionCardField::Kind::text}}));
        // A bad field costs only itself: the one without a label goes and B stays.
        QTest::newRow("field without label skipped")
            << object("{'id': 'c', 'title': 'T', 'fields': [{'value': 'x'}, {'label': 'B', 'value': 'y'}]}")
            << std::optional(withFields(card("c", "T"), {{"B", {"y"}, ActionCardField::Kind::text}}));
        QTest::newRow("label of the wrong type skipped")
            << object("{'id': 'c', 'title': 'T', 'fields': [{'label': 4, 'value': 'x'}]}")
            << std::optional(card("c", "T"));
        QTest::newRow("empty object skipped")
            << object("{'id': 'c', 'title': 'T', 'fields': [{}]}") << std::optional(card("c", "T"));
        // An empty single value leaves the field without values, so it goes the way of an empty
        // array.
        QTest::newRow("field with empty value skipped")
            << object("{'id': 'c', 'title': 'T', 'fields': [{'label': 'A', 'value': ''}]}")
            << std::optional(card("c", "T"));
        // An unknown kind does not drop the field but turns it into text, as an unknown state
        // turns into pending.
        QTest::newRow("kind Chips is text")
            << object("{'id': 'c', 'title': 'T', 'fields': [{'label': 'A', 'kind': 'Chips', 'value': 'x'}]}")
            << std::optional(withFields(card("c", "T"), {{"A", {"x"}, ActionCardField::Kind::text}}));
        // An entry that is no object is stricter than a bad field: the good field A is lost as
        // well, and the card remains with an empty list.
        QTest::newRow("one field that is no object empties the list")
            << object("{'id': 'c', 'title': 'T', 'fields': [{'label': 'A', 'value': 'x'}, 'plain']}")
            << std::optional(card("c", "T"));
        QTest::newRow("fields of the wrong type")
            << object("{'id': 'c', 'title': 'T', 'fields': {'a': 1}}") << std::optional(card("c", "T"));
        // Only an https address makes a link. The label belongs to the link, so it goes too when
        // the address is refused.
        QTest::newRow("http link and its label ignored")
            << object("{'id': 'c', 'title': 'T', 'action_url': 'http://x.test', 'action_label': 'Go'}")
            << std::optional(card("c", "T"));
        // The scheme is compared as written, without folding its case.
        QTest::newRow("HTTPS in capitals is no link")
            << object("{'id': 'c', 'title': 'T', 'action_url': 'HTTPS://x.test', 'action_label': 'Go'}")
            << std::optional(card("c", "T"));
        {
            // An empty label stays present and empty, while one of the wrong type is absent. In
            // both rows the link itself survives.
            ActionCardSpec linked = card("c", "T");
            linked.actionURL = "https://x.test";
            linked.actionLabel = "";
            QTest::newRow("https link with empty label")
                << object("{'id': 'c', 'title': 'T', 'action_url': 'https://x.test', 'action_label': ''}")
                << std::optional(linked);
            // Each row has already taken its own copy of the card, so changing it here does not
            // touch the row above.
            linked.actionLabel.reset();
            QTest::newRow("https link without label")
                << object("{'id': 'c', 'title': 'T', 'action_url': 'https://x.test', 'action_label': 5}")
                << std::optional(linked);
        }
        {
            ActionCardSpec emptyPill = card("c", "T");
            // An empty pill is a valid choice and is kept. The title takes its place only when the
            // key is missing or no string.
            emptyPill.pill = "";
            QTest::newRow("empty pill stays empty")
                << object("{'id': 'c', 'title': 'T', 'pill': ''}") << std::optional(emptyPill);
            QTest::newRow("pill of the wrong type is the title")
                << object("{'id': 'c', 'title': 'T', 'pill': 1}") << std::optional(card("c", "T"));
        }
        // These three treat an empty string as absent, unlike the pill and the action label.
        QTest::newRow("empty bundle id, glyph and detail are absent")
            << object("{'id': 'c', 'title': 'T', 'bundle_id': '', 'glyph': '', 'detail': ''}")
            << std::optional(card("c", "T"));
        {
            // The spaces around the title and the capital in the app name are kept, and the pill
            // copies the title with its spaces. The id alone is trimmed.
            ActionCardSpec untouched = card("c", " Title ");
            untouched.app = "Gmail";
            QTest::newRow("nothing but the id trimmed or folded")
                << object("{'id': ' c ', 'title': ' Title ', 'app': 'Gmail'}") << std::optional(untouched);
        }
    }

    void reading()
    {
        QFETCH(QJsonObject, json);
        QFETCH(std::optional<ActionCardSpec>, expected);
        const std::optional<ActionCardSpec> read = ActionCardSpec::from(json);
        // Compares whole cards and prints both, since a bare failed comparison would not say which
        // member differs.
        QVERIFY2(read == expected, qPrintable(describe(read) + QStringLiteral("  expected  ") + describe(expected)));
    }

    // Huge texts pass through whole: the card keeps them, and the views cut them when they draw.
    void hugeTexts()
    {
        // The same long text serves as title, label and value.
        const QString huge(200000, QLatin1Char('x'));
        const QJsonObject json {
            {"id", "c"}, {"title", huge}, {"fields", QJsonArray {QJsonObject {{"label", huge}, {"value", huge}}}}};
        const std::optional<ActionCardSpec> read = ActionCardSpec::from(json);
        QVERIFY(read);
        // Sizes are compared instead of texts, which keeps a failure message short.
        QCOMPARE(read->title.size(), huge.size());
        // The JSON has no pill, so the long title must reach it uncut through the fallback.
        QCOMPARE(read->pill.size(), huge.size());
        // Asking the list with value(0) gives a default field if the list is empty, so a lost
        // field fails on its size instead of reading out of range.
        QCOMPARE(read->fields.value(0).value().size(), huge.size());
    }

    void equality_data()
    {
        QTest::addColumn<ActionCardSpec>("a");
        QTest::addColumn<ActionCardSpec>("b");
        QTest::addColumn<bool>("equal");
        const ActionCardField one {"A", {"x"}, ActionCardField::Kind::text};
        const ActionCardField two {"B", {"y"}, ActionCardField::Kind::text};
        // The rows below differ from this card in one respect each, so a failing row names the
        // member the comparison overlooks.
        const ActionCardSpec base = withFields(card("c", "T"), {one, two});
        QTest::newRow("same") << base << base << true;
        // The same two fields in another order make another card.
        QTest::newRow("fields in another order") << base << withFields(card("c", "T"), {two, one}) << false;
        ActionCardSpec kind = base;
        // Writing through the copy detaches its list, so the fields of the base card stay as they
        // are.
        kind.fields[1].kind = ActionCardField::Kind::meta;
        QTest::newRow("one field's kind") << base << kind << false;
        ActionCardSpec state = base;
        state.state = ActionCardState::done;
        QTest::newRow("state") << base << state << false;
        ActionCardSpec detail = base;
        // An absent detail must differ from a present one, not just one text from another.
        detail.detail = QString("d");
        QTest::newRow("absent against present detail") << base << detail << false;
        ActionCardSpec pill = base;
        pill.pill = "other";
        QTest::newRow("pill") << base << pill << false;
        ActionCardSpec values = base;
        values.fields[0].values.append("z");
        QTest::newRow("one more value") << base << values << false;
    }

    void equality()
    {
        QFETCH(ActionCardSpec, a);
        QFETCH(ActionCardSpec, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Checked both ways round, so that equality is symmetric.
        QCOMPARE(b == a, equal);
    }

    void firstValue()
    {
        // The first value stands for the whole field, and the parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        QCOMPARE((ActionCardField {"A", {"x", "y"}, ActionCardField::Kind::chips}).value(), QStringLiteral("x"));
        // A field without values gives an empty string instead of reading past the end of its
        // list.
        QCOMPARE(ActionCardField().value(), QString());
    }
};

QTEST_MAIN(ActionCardModelTests)
#include "ActionCardModelTests.moc"
