// SPDX-License-Identifier: Apache-2.0

// The diagnostics record's text forms and the two files it is written to.
#include "ZorvikAudio/shortcuts/HotkeyDiagnostics.h"
#include "ZorvikAudio/shortcuts/HotkeyDiagnosticsSink.h"
#include "ZorvikKit/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <unistd.h>

#include <cmath>

// Builds diagnostics records with fixed values and compares their verdicts, log lines, JSON text
// and timestamps with exact expected strings, then checks what the sink leaves on disk. Records
// come from record(), which returns equal values on each call, so a test can rebuild its
// expectation instead of keeping the original. The sink's folder override is state shared by the
// whole process: a test that sets it points it at its own temporary folder and clears it at the
// end. Queued writes need settle() before the files are read, while writeNow() has finished when
// it returns.
Q_DECLARE_METATYPE(HotkeyDiagnostics)
Q_DECLARE_METATYPE(HotkeyDiagnostics::TapState)

namespace {

using TapState = HotkeyDiagnostics::TapState;

// Glyphs and spec are filled in only for a bound state, so tap(false, true, true) carries neither.
// Passing std::nullopt as glyphs gives a bound shortcut without display text, which the log line
// prints as "?".
TapState tap(bool bound, bool created, bool enabled, std::optional<QString> glyphs = QStringLiteral("Ctrl+Alt"))
{
    TapState state;
    state.bound = bound;
    state.created = created;
    state.enabled = enabled;
    if (bound) {
        state.glyphs = std::move(glyphs);
        state.spec = QStringLiteral("ctrl+option");
    }
    return state;
}

// The healthy baseline that tests alter one aspect at a time. It leaves missingPermission and both
// secondsSinceLastEvent values unset, so tests of absent members can rely on that. The time is a
// fixed string, which keeps the text forms reproducible.
HotkeyDiagnostics record(const QString& event = QStringLiteral("arm attempt"))
{
    HotkeyDiagnostics d;
    d.at = QStringLiteral("2025-01-31T09:05:07.123Z");
    d.armed = true;
    d.stage = QStringLiteral("armed");
    d.attempts = 1;
    d.hold = tap(true, true, true);
    d.hold.events = 14;
    d.hold.presses = 2;
    d.hold.releases = 2;
    d.toggle = tap(true, true, true, QStringLiteral("Ctrl+Shift+Space"));
    d.toggle.spec = QStringLiteral("ctrl+shift+space");
    d.toggle.events = 14;
    d.accessibility = true;
    d.inputMonitoring = QStringLiteral("granted");
    d.event = event;
    return d;
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here. Comparing with a non-empty expectation fails for both.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs an empty job on the sink's serial queue and waits for it. Jobs run in order, so every write
// queued earlier has finished by the time this returns; without it a test could read the files too
// early.
void settle()
{
    HotkeyDiagnosticsSink::queue().sync([] {});
}

} // namespace

// The _data slots supply the rows for the test of the same name, which Qt Test then runs once per
// row.
class HotkeyDiagnosticsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The checks have an order: not bound beats everything, then not created means refused, and
    // only a created tap is told apart as live or dead by its enabled flag.
    void verdicts_data()
    {
        QTest::addColumn<TapState>("state");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("unbound") << TapState::unbound() << "unbound";
        QTest::newRow("refused") << tap(true, false, false) << "refused";
        QTest::newRow("live") << tap(true, true, true) << "live";
        QTest::newRow("dead") << tap(true, true, false) << "dead";
        // Contradictory on purpose: created and enabled are both true, yet the missing binding
        // still decides the verdict.
        QTest::newRow("unbound wins") << tap(false, true, true) << "unbound";
    }

    void verdicts()
    {
        QFETCH(TapState, state);
        QFETCH(QString, verdict);
        QCOMPARE(state.verdict(), verdict);
    }

    // An enabled tap lacks nothing, even with accessibility false and listening denied. In the
    // rows where the tap is not enabled, accessibility false goes with the X11 session and
    // accessibility true with the RECORD extension, whether or not the tap was created.
    void missingPermission_data()
    {
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("inputMonitoring");
        QTest::addColumn<bool>("created");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("missing"); // empty: none
        QTest::newRow("enabled lacks nothing") << false << "denied" << false << true << "";
        QTest::newRow("not created, trusted")
            << true << "denied" << false << false << "the X server's RECORD extension";
        QTest::newRow("not created, untrusted") << false << "granted" << false << false << "an X11 session";
        QTest::newRow("dead, listening granted") << false << "granted" << true << false << "an X11 session";
        QTest::newRow("dead, listening denied")
            << true << "denied" << true << false << "the X server's RECORD extension";
        QTest::newRow("dead, listening unknown")
            << true << "unknown" << true << false << "the X server's RECORD extension";
    }

    void missingPermission()
    {
        QFETCH(bool, accessibility);
        QFETCH(QString, inputMonitoring);
        QFETCH(bool, created);
        QFETCH(bool, enabled);
        QFETCH(QString, missing);
        QCOMPARE(HotkeyDiagnostics::missingPermissionFor(accessibility, inputMonitoring, created, enabled).value_or(""),
            missing);
    }

    // The lines are compared character by character, including the double spaces between groups,
    // so a change of format has to be made here as well.
    void logLines_data()
    {
        QTest::addColumn<HotkeyDiagnostics>("diagnostics");
        QTest::addColumn<QString>("line");

        // Hold lists both down and up counts, while toggle lists only down. The accessibility and
        // inputMonitoring fields appear under the names x11 and record.
        QTest::newRow("both live")
            << record()
            << "2025-01-31T09:05:07.123Z  arm attempt  armed=true stage=armed attempt=1  "
               "hold=live[Ctrl+Alt ev=14 down=2 up=2]  toggle=live[Ctrl+Shift+Space ev=14 down=0]  "
               "x11=true record=granted";

        // An unbound shortcut shrinks to its verdict alone, with no brackets or counters. The
        // permission fields are printed all the same.
        HotkeyDiagnostics unbound = record(QStringLiteral("keys seen"));
        unbound.hold = TapState::unbound();
        unbound.toggle = TapState::unbound();
        unbound.armed = false;
        unbound.stage = QStringLiteral("untried");
        unbound.attempts = 0;
        QTest::newRow("both unbound") << unbound
                                      << "2025-01-31T09:05:07.123Z  keys seen  armed=false stage=untried attempt=0  "
                                         "hold=unbound  toggle=unbound  x11=true record=granted";

        // Covers the remaining branches together: missing glyphs become "?", a large count is
        // printed without digit grouping, and a set missingPermission adds the closing NEEDS part.
        HotkeyDiagnostics broken = record(QStringLiteral("asked"));
        broken.hold = tap(true, false, false, std::nullopt);
        broken.toggle = tap(true, true, false, std::nullopt);
        broken.toggle.events = 1234567;
        broken.armed = false;
        broken.stage = QStringLiteral("gaveUp");
        broken.attempts = 9;
        broken.accessibility = false;
        broken.inputMonitoring = QStringLiteral("denied");
        broken.missingPermission = QStringLiteral("an X11 session");
        QTest::newRow("refused and dead") << broken
                                          << "2025-01-31T09:05:07.123Z  asked  armed=false stage=gaveUp attempt=9  "
                                             "hold=refused[? ev=0 down=0 up=0]  toggle=dead[? ev=1234567 down=0]  "
                                             "x11=false record=denied  NEEDS=an X11 session";
    }

    void logLines()
    {
        QFETCH(HotkeyDiagnostics, diagnostics);
        QFETCH(QString, line);
        QCOMPARE(diagnostics.logLine(), line);
    }

    // Order is checked on the text itself, because a parsed QJsonObject keeps its keys sorted and
    // would hide how they were written. Values are then checked on the parsed object.
    void jsonIsSortedAndLeavesAbsentMembersOut()
    {
        HotkeyDiagnostics d = record();
        d.hold.secondsSinceLastEvent = 1.5;
        d.toggle.glyphs.reset();
        const QString text = d.jsonText();

        // Collects the keys in the order they are printed. In a pretty-printed line such as
        // "armed": true, the part between the first two quotes is armed; lines holding only braces
        // are skipped. Members of a nested object therefore follow right after its own key.
        QStringList keys;
        for (const QString& line : text.split(u'\n')) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(u'"'))
                keys << trimmed.section(u'"', 1, 1);
        }
        // Each level is sorted separately, so bound to spec appears once under hold and once under
        // toggle. Toggle lacks glyphs, reset above, and secondsSinceLastEvent, which was never
        // set; it does list releases, although the log line leaves them out.
        QCOMPARE(keys,
            QStringList({"accessibility", "armed", "at", "attempts", "event", "hold", "bound", "created", "enabled",
                "events", "glyphs", "presses", "releases", "secondsSinceLastEvent", "spec", "inputMonitoring", "stage",
                "toggle", "bound", "created", "enabled", "events", "presses", "releases", "spec"}));
        QVERIFY(text.contains(u'\n')); // pretty-printed
        // Absent values have to be dropped altogether, not written as null.
        QVERIFY(!text.contains(QLatin1String("null")));

        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(object.value("attempts").toInteger(), 1);
        QCOMPARE(object.value("hold").toObject().value("secondsSinceLastEvent").toDouble(), 1.5);
        QCOMPARE(object.value("hold").toObject().value("glyphs").toString(), QStringLiteral("Ctrl+Alt"));
        QVERIFY(!object.contains("missingPermission"));

        // The same record with the member set shows it in both text forms, so its absence above
        // comes from the unset value.
        d.missingPermission = QStringLiteral("the X server's RECORD extension");
        const QJsonObject needing = QJsonDocument::fromJson(d.jsonText().toUtf8()).object();
        QCOMPARE(needing.value("missingPermission").toString(), QStringLiteral("the X server's RECORD extension"));
        QVERIFY(d.logLine().endsWith(QLatin1String("  NEEDS=the X server's RECORD extension")));
    }

    // JSON has no way to write NaN. One such number turns the whole record into an empty object,
    // so a reader gets valid JSON and not a partial record.
    void recordThatCannotBeEncodedIsEmptyObject()
    {
        HotkeyDiagnostics d = record();
        d.toggle.secondsSinceLastEvent = std::nan("");
        QCOMPARE(d.jsonText(), QStringLiteral("{}"));
    }

    // A zone one hour ahead of UTC turns 10:05:07.123 into 09:05:07.123Z. The second case shows
    // that whole seconds still print three decimals, which keeps all timestamps the same length.
    void timestampIsUtcWithMilliseconds()
    {
        const QDateTime local(QDate(2025, 1, 31), QTime(10, 5, 7, 123), QTimeZone(3600));
        QCOMPARE(HotkeyDiagnostics::timestamp(local), QStringLiteral("2025-01-31T09:05:07.123Z"));
        const QDateTime whole(QDate(2025, 1, 31), QTime(9, 5, 7), Qt::UTC);
        QCOMPARE(HotkeyDiagnostics::timestamp(whole), QStringLiteral("2025-01-31T09:05:07.000Z"));
    }

    // Needs the override to be unset, since it checks the paths used without one.
    void defaultFolderIsTheDataFolder()
    {
        QCOMPARE(HotkeyDiagnosticsSink::directory(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Zorvik");
        QCOMPARE(HotkeyDiagnosticsSink::snapshotPath(), HotkeyDiagnosticsSink::directory() + "/hotkey.json");
        QCOMPARE(HotkeyDiagnosticsSink::logPath(), HotkeyDiagnosticsSink::directory() + "/hotkey.log");

        // Written on the sink's own queue, into a folder made on demand.
        QDir(HotkeyDiagnosticsSink::directory()).removeRecursively();
        HotkeyDiagnosticsSink::write(record());
        settle();
        QCOMPARE(contents(HotkeyDiagnosticsSink::snapshotPath()), record().jsonText().toUtf8());
    }

    void writesSnapshotAndAppendsLines()
    {
        QTemporaryDir folder;
        HotkeyDiagnosticsSink::setDirectoryOverride(folder.path());
        const HotkeyDiagnostics first = record(QStringLiteral("arm attempt"));
        const HotkeyDiagnostics second = record(QStringLiteral("hold key DOWN"));

        HotkeyDiagnosticsSink::write(first);
        settle();
        // Each log entry ends with its own newline, so the next append starts on a fresh line.
        QCOMPARE(contents(folder.filePath("hotkey.log")), first.logLine().toUtf8() + '\n');

        HotkeyDiagnosticsSink::write(second);
        settle();
        // After two writes the snapshot holds only the second record, while the log holds both
        // lines in the order they were written.
        QCOMPARE(contents(folder.filePath("hotkey.json")), second.jsonText().toUtf8());
        QCOMPARE(contents(folder.filePath("hotkey.log")),
            first.logLine().toUtf8() + '\n' + second.logLine().toUtf8() + '\n');
        // Directly in the override, no sub-folder.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"hotkey.json", "hotkey.log"}));
        // The override outlives this function but the temporary folder does not, so it is cleared
        // before the folder goes away.
        HotkeyDiagnosticsSink::setDirectoryOverride(std::nullopt);
    }

    // The two sizes sit on either side of the comparison: a log of exactly logLimit bytes is kept,
    // and one byte more empties it.
    void logIsEmptiedPastItsLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("at the limit") << HotkeyDiagnosticsSink::logLimit << false;
        QTest::newRow("one byte over") << HotkeyDiagnosticsSink::logLimit + 1 << true;
    }

    void logIsEmptiedPastItsLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, emptied);
        QTemporaryDir folder;
        HotkeyDiagnosticsSink::setDirectoryOverride(folder.path());
        const QByteArray old(size, 'x');
        {
            // The inner block closes the file, so all its bytes are on disk before the sink looks
            // at its size.
            QFile log(folder.filePath("hotkey.log"));
            QVERIFY(log.open(QIODevice::WriteOnly));
            log.write(old);
        }
        const HotkeyDiagnostics d = record();
        HotkeyDiagnosticsSink::writeNow(d);
        const QByteArray line = d.logLine().toUtf8() + '\n';
        // The size that counts is the one before the new line is added. At the limit the old bytes
        // stay and the line follows them, which takes the file past the limit until a later write;
        // one byte over, only the new line is left.
        QCOMPARE(contents(folder.filePath("hotkey.log")), emptied ? line : old + line);
        HotkeyDiagnosticsSink::setDirectoryOverride(std::nullopt);
    }

    // Silent means that neither the direct nor the queued write disturbs the caller, and that
    // whatever was on disk before is left in place.
    void fileErrorsAreSilent()
    {
        QTemporaryDir folder;
        // The "folder" is a file: nothing can be created inside it.
        const QString blocked = folder.filePath("blocked");
        {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        HotkeyDiagnosticsSink::setDirectoryOverride(blocked);
        HotkeyDiagnosticsSink::writeNow(record());
        HotkeyDiagnosticsSink::write(record());
        settle();
        // The sink must not replace the blocking file with a folder of the same name.
        QVERIFY(QFileInfo(blocked).isFile());

        // A read-only snapshot folder keeps the old snapshot; the log line is still appended when it can be.
        const QString readOnly = folder.filePath("ro");
        QDir().mkpath(readOnly);
        HotkeyDiagnosticsSink::setDirectoryOverride(readOnly);
        // Creates both files while the folder is still writable; the next write then finds an
        // existing log to append to.
        HotkeyDiagnosticsSink::writeNow(record(QStringLiteral("first")));
        // Without write permission on the folder, entries cannot be created or replaced in it, but
        // an existing file can still be opened and appended to. That is why the snapshot stays at
        // "first" while the log gains its second line.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
        HotkeyDiagnosticsSink::writeNow(record(QStringLiteral("second")));
        // Write permission has to come back before the end of the test, or the temporary folder
        // could not delete its contents.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Root is not bound by folder permissions, so under root the second snapshot would go
        // through and the comparison would fail.
        if (::geteuid() != 0) {
            QCOMPARE(contents(readOnly + "/hotkey.json"), record(QStringLiteral("first")).jsonText().toUtf8());
            QCOMPARE(contents(readOnly + "/hotkey.log").count('\n'), 2);
        }
        HotkeyDiagnosticsSink::setDirectoryOverride(std::nullopt);
    }
};

// Runs with a QCoreApplication only, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(HotkeyDiagnosticsTests)
#include "HotkeyDiagnosticsTests.moc"
