// SPDX-License-Identifier: Apache-2.0

// The context records: their JSON objects (required and optional keys, types, numbers JSON cannot hold) and
// their equality (canonically equivalent texts, floating-point frames).
#include "ZorvikContract/ContextSnapshot.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <limits>

namespace {

// Checks the context records on their way to JSON and back, and when two of them count as equal.
// Most tests start from fullSnapshot or from a table row of JSON text, which is parsed before
// fromJson reads it. Rows that decode are written and read once more, so reading and writing are
// held to the same rules. Each test works on its own values, and nothing is shared between them
// but constants.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Fills every part, so a test can change one field without checking that it is there. The values
// agree with each other: in "dear diary" the word "diary" starts at 5 and is 5 long. The
// placeholder is empty rather than absent, and the numbers include fractions and a negative one.
ContextSnapshot fullSnapshot()
{
    ContextSnapshot snapshot;
    snapshot.capturedAt = 789'012'345.678;
    snapshot.frontApp = AppInfo {QStringLiteral("Gedit"), QStringLiteral("org.gnome.gedit"), 4242};
    snapshot.window = WindowInfo {QStringLiteral("notes.txt"), Rect {10.5, -20, 640, 480.25}};
    snapshot.focus = FocusInfo {QStringLiteral("AXTextArea"), true, QStringLiteral("dear diary"), QString()};
    snapshot.selection = SelectionInfo {QStringLiteral("diary"), TextRange {5, 5}};
    snapshot.clipboard = ClipboardInfo {true, QStringLiteral("copied ✓")};
    snapshot.permissions = PermissionStatus {true, false};
    snapshot.screenshotAvailable = false;
    return snapshot;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

class ContextRecordsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBareSnapshotWritesOnlyItsRequiredKeys()
    {
        ContextSnapshot snapshot;
        snapshot.capturedAt = 12.5;
        const auto json = snapshot.toJson();
        QVERIFY(json);
        // Kept in a variable because begin() and end() have to come from the same list.
        const QStringList keys = json->keys();
        // Compared as sets, so the order of the keys does not count. Parts that are absent leave
        // no key, not even a null.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
            (QSet<QString> {"capturedAt", "permissions", "screenshotAvailable"}));
        QCOMPARE(json->value("capturedAt").toDouble(), 12.5);
        QCOMPARE(ContextSnapshot::fromJson(*json), snapshot);
    }

    void aSnapshotReadsBackEqualThroughJsonText()
    {
        const ContextSnapshot snapshot = fullSnapshot();
        const auto json = snapshot.toJson();
        QVERIFY(json);
        const QByteArray text = QJsonDocument(*json).toJson(QJsonDocument::Compact);
        // Goes through JSON text and not only through the object, so the printing and parsing of
        // numbers and of the ✓ is covered as well.
        const auto back = ContextSnapshot::fromJson(QJsonDocument::fromJson(text).object());
        QVERIFY(back);
        QCOMPARE(*back, snapshot);
        QCOMPARE(back->capturedAt, 789'012'345.678);
        QCOMPARE(json->value("frontApp").toObject().value("bundleID").toString(), QStringLiteral("org.gnome.gedit"));
        QCOMPARE(json->value("focus").toObject().value("placeholder").toString(), QString());
    }

    void capturedAtCountsSecondsSinceTheStartOf2001()
    {
        // One day after the start of 2001, in UTC: 24 * 3600 = 86400 seconds. Taking off 1500 ms
        // gives 86398.5, so fractions are kept, and an hour before the start gives -3600.
        const QDateTime dayTwo(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC);
        QCOMPARE(ContextSnapshot::secondsSinceReference(dayTwo), 86400.0);
        QCOMPARE(ContextSnapshot::secondsSinceReference(dayTwo.addMSecs(-1500)), 86398.5);
        QCOMPARE(ContextSnapshot::dateTime(86398.5), dayTwo.addMSecs(-1500));
        QCOMPARE(
            ContextSnapshot::secondsSinceReference(QDateTime(QDate(2000, 12, 31), QTime(23, 0), Qt::UTC)), -3600.0);
    }

    void numbersJsonCannotHoldAreNotWritten_data()
    {
        // Each row spoils one of the two numbers and leaves the other finite, so it is clear which
        // one stopped the writing.
        QTest::addColumn<double>("frameWidth");
        QTest::addColumn<double>("capturedAt");
        QTest::newRow("frame not a number") << notANumber << 1.0;
        QTest::newRow("frame endless") << infinity << 1.0;
        QTest::newRow("time not a number") << 10.0 << notANumber;
        QTest::newRow("time endless") << 10.0 << -infinity;
    }
    void numbersJsonCannotHoldAreNotWritten()
    {
        QFETCH(double, frameWidth);
        QFETCH(double, capturedAt);
        ContextSnapshot snapshot = fullSnapshot();
        snapshot.window->frame->width = frameWidth;
        snapshot.capturedAt = capturedAt;
        // One such number is enough to refuse the whole snapshot; the part that holds it is not
        // just dropped.
        QVERIFY(!snapshot.toJson());
        // In the rows with a bad time the frame is finite and could be written, so the window and
        // its frame are checked only when the width is the bad value.
        if (!std::isfinite(frameWidth)) {
            QVERIFY(!snapshot.window->toJson());
            QVERIFY(!snapshot.window->frame->toJson());
        }
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // The required keys without the braces around them, so that `with` can add more before
        // closing the object.
        const QByteArray base = R"("capturedAt": 5, "permissions": {"accessibility": true, "screenRecording": false}, )"
                                R"("screenshotAvailable": false)";
        const auto with = [&](const char* more) { return "{" + base + ", " + more + "}"; };
        QTest::newRow("required keys only") << "{" + base + "}" << true;
        QTest::newRow("unknown keys ignored") << with(R"("mood": "sunny")") << true;
        // For an optional part, null means absent. Any other value of the wrong type rejects the
        // snapshot, as the row with the window "main" shows.
        QTest::newRow("null parts are absent") << with(R"("window": null, "focus": null, "frontApp": null)") << true;
        QTest::newRow("clipboard with hasText only") << with(R"("clipboard": {"hasText": true})") << true;
        QTest::newRow("clipboard with a null text") << with(R"("clipboard": {"hasText": false, "text": null})") << true;
        QTest::newRow("clipboard without hasText") << with(R"("clipboard": {"text": "x"})") << false;
        QTest::newRow("clipboard hasText as text") << with(R"("clipboard": {"hasText": "true"})") << false;
        QTest::newRow("focus without isEditableText") << with(R"("focus": {"role": "AXButton"})") << false;
        QTest::newRow("focus editable as a number") << with(R"("focus": {"isEditableText": 1})") << false;
        QTest::newRow("focus role as a number") << with(R"("focus": {"isEditableText": true, "role": 3})") << false;
        // Both keys of a window are optional, so an empty object is a window without title and
        // frame. A frame, once given, needs all four of its numbers.
        QTest::newRow("empty window") << with(R"("window": {})") << true;
        QTest::newRow("window frame missing height")
            << with(R"("window": {"frame": {"x": 1, "y": 2, "width": 3}})") << false;
        QTest::newRow("selection range with a fraction")
            << with(R"("selection": {"range": {"location": 2.5, "length": 1}})") << false;
        // 1e20 is beyond the largest signed 64-bit number, about 9.2e18, and is rejected rather
        // than clipped.
        QTest::newRow("selection range beyond 64 bits")
            << with(R"("selection": {"range": {"location": 1e20, "length": 1}})") << false;
        // Only the type and size of the number are checked, not whether the position makes sense,
        // so -2 is read as it stands.
        QTest::newRow("selection range negative")
            << with(R"("selection": {"range": {"location": -2, "length": 0}})") << true;
        QTest::newRow("frontApp without pid") << with(R"("frontApp": {"name": "X"})") << false;
        QTest::newRow("part of another type") << with(R"("window": "main")") << false;
        QTest::newRow("without permissions")
            << QByteArray(R"({"capturedAt": 5, "screenshotAvailable": false})") << false;
        QTest::newRow("without screenshotAvailable")
            << QByteArray(R"({"capturedAt": 5, "permissions": {"accessibility": true, "screenRecording": true}})")
            << false;
        // A null does not stand in for a required key.
        QTest::newRow("null capturedAt") << QByteArray(
            R"({"capturedAt": null, "permissions": {"accessibility": true, "screenRecording": true},)"
            R"( "screenshotAvailable": true})")
                                         << false;
        QTest::newRow("permission as a number") << QByteArray(
            R"({"capturedAt": 5, "permissions": {"accessibility": 1, "screenRecording": true},)"
            R"( "screenshotAvailable": true})") << false;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const QJsonDocument document = QJsonDocument::fromJson(json);
        // Guards the table itself: a row with broken JSON would give an empty object and pass for
        // a proper rejection.
        QVERIFY2(document.isObject(), json.constData());
        const auto snapshot = ContextSnapshot::fromJson(document.object());
        QCOMPARE(snapshot.has_value(), decodes);
        // The numbers come from parsed JSON and are therefore finite, so toJson has a value to
        // dereference.
        if (snapshot)
            QCOMPARE(ContextSnapshot::fromJson(*snapshot->toJson()), snapshot);
    }

    void absentAndNullOptionalsReadAlike()
    {
        const auto bare = ClipboardInfo::fromJson(object(R"({"hasText": true})"));
        const auto nulled = ClipboardInfo::fromJson(object(R"({"hasText": true, "text": null})"));
        QVERIFY(bare && nulled);
        QVERIFY(!bare->text);
        QCOMPARE(*bare, *nulled);
        // The null is not remembered: an absent text is written by leaving the key out.
        QCOMPARE(bare->toJson(), object(R"({"hasText": true})"));
        const auto window = WindowInfo::fromJson(QJsonObject());
        QVERIFY(window && !window->title && !window->frame);
    }

    void equality()
    {
        // An absent placeholder is not an empty one.
        QVERIFY(!(FocusInfo {QStringLiteral("AXTextField"), true, {}, {}}
            == FocusInfo {QStringLiteral("AXTextField"), true, {}, QString()}));
        // A NaN is never equal, even to the same bits; +0 and −0 are.
        const Rect withNan {notANumber, 0, 1, 1};
        QVERIFY(!(withNan == withNan));
        QVERIFY((Rect {0.0, 0, 1, 1} == Rect {-0.0, 0, 1, 1}));
        // Composed and decomposed forms of one text are the same text.
        const QString composed = QStringLiteral("caf\u00e9");
        // Here the é is two characters, an e followed by a combining accent, where the composed
        // form has one. A plain QString comparison would call the two different.
        const QString decomposed = QStringLiteral("cafe\u0301");
        QVERIFY((SelectionInfo {composed, {}} == SelectionInfo {decomposed, {}}));
        QVERIFY((ClipboardInfo {true, composed} == ClipboardInfo {true, decomposed}));
        ContextSnapshot a = fullSnapshot();
        ContextSnapshot b = fullSnapshot();
        // The two forms are put into nested records, to show that comparing whole snapshots
        // follows the same text rule.
        a.frontApp->name = composed;
        b.frontApp->name = decomposed;
        a.window->title = composed;
        b.window->title = decomposed;
        QCOMPARE(a, b);
        // A single millisecond is enough to tell two snapshots apart.
        b.capturedAt += 0.001;
        QVERIFY(!(a == b));
        // b is made equal to a again before each change, so every check depends on one difference
        // alone.
        b = a;
        b.selection->range->length = 6;
        QVERIFY(!(a == b));
        b = a;
        // Dropping a whole part counts as a difference too, not only a changed field within one.
        b.clipboard.reset();
        QVERIFY(!(a == b));
    }
};

QTEST_GUILESS_MAIN(ContextRecordsTests)
#include "ContextRecordsTests.moc"
