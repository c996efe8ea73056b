// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/ActionOutcome.h"
#include "ZorvikContract/AppInfo.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Checks how ActionOutcome and AppInfo are built, compared, written as JSON and read back. The
// table rows hold JSON text, which is parsed into an object before fromJson sees it; text that
// does not parse becomes an empty object and so looks like a record without keys. What decodes is
// also written and read again, and must come back equal. The tests share no state, so their order
// does not matter.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class ActionRecordsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void factoriesSetTheFlags()
    {
        QCOMPARE(ActionOutcome::done(QStringLiteral("typed 12 chars")),
            (ActionOutcome {true, QStringLiteral("typed 12 chars"), false}));
        QCOMPARE(ActionOutcome::failed(QStringLiteral("x")), (ActionOutcome {false, QStringLiteral("x"), false}));
        // An outcome that needs confirmation does not count as ok: the first flag stays false and
        // only the last one is set.
        QCOMPARE(ActionOutcome::confirm(QStringLiteral("x")), (ActionOutcome {false, QStringLiteral("x"), true}));
        QVERIFY(ActionOutcome::failed(QStringLiteral("x")) != ActionOutcome::failed(QStringLiteral("y")));
    }

    void outcomeJson_data()
    {
        // All three keys are required and must have their own type. A null is no text, and the
        // number 1 is no true.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("all three") << QByteArray(R"({"ok": true, "detail": "x", "needsConfirmation": false})") << true;
        QTest::newRow("extra keys ignored")
            << QByteArray(R"({"ok": false, "detail": "", "needsConfirmation": true, "more": 1})") << true;
        QTest::newRow("missing needsConfirmation") << QByteArray(R"({"ok": true, "detail": "x"})") << false;
        QTest::newRow("null detail") << QByteArray(R"({"ok": true, "detail": null, "needsConfirmation": false})")
                                     << false;
        QTest::newRow("number for ok") << QByteArray(R"({"ok": 1, "detail": "x", "needsConfirmation": false})")
                                       << false;
    }
    void outcomeJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto decoded = ActionOutcome::fromJson(object(json));
        QCOMPARE(decoded.has_value(), decodes);
        // A rejected row has nothing to write, so only decoded outcomes make the round trip.
        if (decoded)
            QCOMPARE(ActionOutcome::fromJson(decoded->toJson()), decoded);
    }

    void outcomeEncodingWritesEveryKey()
    {
        // Flags that are false are written too. They have to be, because reading rejects an object
        // that lacks one of the three keys.
        const QJsonObject json = ActionOutcome::confirm(QStringLiteral("hold on")).toJson();
        QCOMPARE(json, object(R"({"ok": false, "detail": "hold on", "needsConfirmation": true})"));
    }

    void appInfoJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("bundleID"); // "<none>" for an absent one
        QTest::newRow("no bundle") << QByteArray(R"({"name": "Safari", "pid": 12})") << true << "<none>";
        QTest::newRow("null bundle") << QByteArray(R"({"name": "Safari", "bundleID": null, "pid": 12})") << true
                                     << "<none>";
        QTest::newRow("bundle") << QByteArray(R"({"name": "XTerm", "bundleID": "xterm", "pid": 7})") << true << "xterm";
        QTest::newRow("empty bundle") << QByteArray(R"({"name": "A", "bundleID": "", "pid": 7})") << true << "";
        // 4294967296 is 2 to the power of 32, too large for a 32-bit id, and is rejected rather
        // than cut down to 0. The row below uses the lowest value that fits. Rejected rows leave
        // the last column empty, as the test returns before comparing it.
        QTest::newRow("pid beyond 32 bits") << QByteArray(R"({"name": "Safari", "pid": 4294967296})") << false << "";
        QTest::newRow("negative pid in range")
            << QByteArray(R"({"name": "A", "pid": -2147483648})") << true << "<none>";
        QTest::newRow("fractional pid") << QByteArray(R"({"name": "A", "pid": 1.5})") << false << "";
        QTest::newRow("pid as text") << QByteArray(R"({"name": "A", "pid": "12"})") << false << "";
        QTest::newRow("missing name") << QByteArray(R"({"pid": 12})") << false << "";
        // The key is optional, but a value of the wrong type is not taken as absent: it makes the
        // whole record fail.
        QTest::newRow("bundle of another type")
            << QByteArray(R"({"name": "A", "bundleID": 3, "pid": 1})") << false << "";
    }
    void appInfoJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QString, bundleID);
        const auto decoded = AppInfo::fromJson(object(json));
        QCOMPARE(decoded.has_value(), decodes);
        if (!decoded)
            return;
        QCOMPARE(decoded->bundleID.value_or(QStringLiteral("<none>")), bundleID);
        const QJsonObject encoded = decoded->toJson();
        // The key is written exactly when there is a value. An empty identifier is written as an
        // empty text, an absent one leaves no key.
        QCOMPARE(encoded.contains(QStringLiteral("bundleID")), decoded->bundleID.has_value());
        QCOMPARE(AppInfo::fromJson(encoded), decoded);
    }

    void absentAndEmptyBundleIdentifiersDiffer()
    {
        const AppInfo absent {QStringLiteral("A"), std::nullopt, 1};
        // QString() is empty but still a value inside the optional, so this record has an
        // identifier and the one above has none.
        const AppInfo empty {QStringLiteral("A"), QString(), 1};
        QVERIFY(absent != empty);
        QCOMPARE(absent, (AppInfo {QStringLiteral("A"), std::nullopt, 1}));
    }
};

QTEST_GUILESS_MAIN(ActionRecordsTests)
#include "ActionRecordsTests.moc"
