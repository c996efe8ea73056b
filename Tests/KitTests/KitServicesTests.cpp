// SPDX-License-Identifier: Apache-2.0

#include "ZorvikCatch/ZorvikCatchException.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ProcessEnd.h"
#include "ZorvikKit/Settings.h"
#include "ZorvikKit/ShortcutStore.h"

#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// Tests small services that share no state in this class: environment overrides, settings, stored
// shortcuts, the log, exception catching and the end of a process. Several of them act on the
// whole process, so the tests confine such changes to a scope, a guard or a child process.
class KitServicesTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void envOverridesNestAndUnset()
    {
        // Set in the real environment, to have something beneath the overrides that must come back
        // at the end.
        qputenv("ZORVIK_TEST_REAL", "real");
        QCOMPARE(Env::value(QStringLiteral("ZORVIK_TEST_REAL")), std::optional<QString>(QStringLiteral("real")));
        {
            Env::Override outer {{QStringLiteral("ZORVIK_TEST_REAL"), QStringLiteral("outer")},
                {QStringLiteral("HALVO_BRIDGE_PORT"), QStringLiteral("9000")}};
            {
                // No value means that the name reads as unset, hiding both the outer override and
                // the real variable. Names it does not mention still come from the outer one, as
                // the port shows.
                Env::Override inner {{QStringLiteral("ZORVIK_TEST_REAL"), std::nullopt}};
                QVERIFY(!Env::isSet(QStringLiteral("ZORVIK_TEST_REAL")));
                QVERIFY(!Env::processEnvironment().contains(QStringLiteral("ZORVIK_TEST_REAL")));
                QCOMPARE(Env::string(QStringLiteral("HALVO_BRIDGE_PORT")), QStringLiteral("9000"));
            }
            // The inner override ended with its scope, and the outer value is back, not the real
            // one.
            QCOMPARE(Env::string(QStringLiteral("ZORVIK_TEST_REAL")), QStringLiteral("outer"));
            QCOMPARE(Env::processEnvironment().value(QStringLiteral("HALVO_BRIDGE_PORT")), QStringLiteral("9000"));
        }
        QCOMPARE(Env::string(QStringLiteral("ZORVIK_TEST_REAL")), QStringLiteral("real"));
        QVERIFY(!Env::isSet(QStringLiteral("ZORVIK_TEST_UNSET_ANYWHERE")));
        QCOMPARE(Env::string(QStringLiteral("ZORVIK_TEST_UNSET_ANYWHERE")), QString());
        // Set but empty is not the same as unset.
        Env::Override empty {{QStringLiteral("HOTKEY"), QString()}};
        // A null string is still a value. Only nullopt makes a name unset.
        QVERIFY(Env::isSet(QStringLiteral("HOTKEY")));
    }

    void settingsStoreValuesInMemoryAndOnDisk()
    {
        // Both kinds of storage have to behave alike. User comes last and leaves on disk what is
        // read back below.
        for (auto storage : {Settings::Storage::Memory, Settings::Storage::User}) {
            Settings settings(storage);
            // The user's store outlives a run, so a value from an earlier one is removed first.
            settings.remove(QStringLiteral("ZorvikHasLaunchedBefore"));
            QVERIFY(!settings.contains(QStringLiteral("ZorvikHasLaunchedBefore")));
            QCOMPARE(settings.boolean(QStringLiteral("ZorvikHasLaunchedBefore")), false);
            settings.setValue(QStringLiteral("ZorvikHasLaunchedBefore"), true);
            QCOMPARE(settings.boolean(QStringLiteral("ZorvikHasLaunchedBefore")), true);

            const QDateTime when(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC);
            settings.setValue(QStringLiteral("ZorvikLastUpdateCheck"), when);
            QCOMPARE(settings.dateTime(QStringLiteral("ZorvikLastUpdateCheck")), std::optional<QDateTime>(when));
            // A value of another type is not converted: a date asked for as text gives nothing.
            QCOMPARE(settings.string(QStringLiteral("ZorvikLastUpdateCheck")), std::nullopt);
        }
        // The file store is read back by a fresh object, as after a restart.
        Settings reread(Settings::Storage::User);
        QCOMPARE(reread.boolean(QStringLiteral("ZorvikHasLaunchedBefore")), true);
        QVERIFY(reread.dateTime(QStringLiteral("ZorvikLastUpdateCheck")).has_value());
    }

    // A home where nothing can be written (here: the settings folder would have to live inside a file).
    void settingsThatCannotBeSavedAreToldOnce()
    {
        QTemporaryDir home;
        // A plain file stands where the settings folder would be, so no folder can be made there.
        QFile blocker(home.filePath(QStringLiteral("config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Holds for the whole process and for settings objects made afterwards, so it has to come
        // before the Settings below.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker.fileName());
        // A failing check returns from the function at once. The guard puts the path back on that
        // way out too, so later tests are not affected.
        const auto restore = qScopeGuard([] {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        });

        Settings settings(Settings::Storage::User);
        QStringList told;
        settings.onSaveFailed([&](const QString& file) { told.append(file); });
        // Three changes, a removal among them, and none can be saved, yet the callback runs only
        // once.
        settings.setValue(QStringLiteral("ZorvikOnboardingCompleted"), true);
        settings.remove(QStringLiteral("ZorvikHoldShortcut"));
        settings.setValue(QStringLiteral("ZorvikHoldShortcut"), QStringLiteral("f9"));
        QCOMPARE(told.size(), 1);
        // The path told is that of the settings file itself, beneath the blocking file.
        QVERIFY2(told.first().startsWith(blocker.fileName() + QLatin1Char('/')), qPrintable(told.first()));
        // What was set still holds for this run.
        QCOMPARE(settings.boolean(QStringLiteral("ZorvikOnboardingCompleted")), true);
    }

    void shortcutStoreWritesTheSpecUnchecked()
    {
        Settings settings(Settings::Storage::Memory);
        using ShortcutStore::Which;
        // A shortcut that was never saved reads as nothing, not as a default.
        QCOMPARE(ShortcutStore::stored(settings, Which::hold), std::nullopt);
        ShortcutStore::save(settings, Which::hold, QStringLiteral("ctrl+option"));
        ShortcutStore::save(settings, Which::toggle, QStringLiteral("not a shortcut"));
        // Replaces the first hold shortcut and leaves toggle alone, as each has its own key.
        ShortcutStore::save(settings, Which::hold, QStringLiteral("f9"));
        QCOMPARE(settings.value(QStringLiteral("ZorvikHoldShortcut")).toString(), QStringLiteral("f9"));
        QCOMPARE(settings.value(QStringLiteral("ZorvikToggleShortcut")).toString(), QStringLiteral("not a shortcut"));
        settings.setValue(QStringLiteral("ZorvikToggleShortcut"), 42);
        // A stored number is not text, so it reads as if nothing were stored.
        QCOMPARE(ShortcutStore::stored(settings, Which::toggle), std::nullopt);
        QCOMPARE(ShortcutStore::fromRawValue(QStringLiteral("toggle")), std::optional<Which>(Which::toggle));
        // Raw values are matched with their case: "hold" would be known, "Hold" is not.
        QCOMPARE(ShortcutStore::fromRawValue(QStringLiteral("Hold")), std::nullopt);
        QCOMPARE(ShortcutStore::displayTitle(Which::hold), QStringLiteral("Hold to talk"));
        QCOMPARE(ShortcutStore::displayTitle(Which::toggle), QStringLiteral("Start and stop"));
    }

    void logCapturesLinesFromEveryThread()
    {
        // Captures nest: while the inner one lives it takes the lines, and the outer one never
        // sees them.
        Log::Capture outer;
        Log::write(QStringLiteral("[ZorvikAudio] one"));
        {
            Log::Capture inner;
            // Joined at once, so the line is written before the next one and the order compared
            // below is certain.
            std::thread([] { Log::write(QStringLiteral("[ZorvikApp][lane] two")); }).join();
            // Lines meant for standard output are captured in the same list.
            Log::writeToStandardOutput(QStringLiteral("[hud] three"));
            QCOMPARE(
                inner.lines(), (QStringList {QStringLiteral("[ZorvikApp][lane] two"), QStringLiteral("[hud] three")}));
        }
        QCOMPARE(outer.lines(), QStringList {QStringLiteral("[ZorvikAudio] one")});
        QCOMPARE(outer.linesStartingWith(QStringLiteral("[ZorvikAudio]")).size(), 1);
        // A line break and an escape character become visible text, so a message cannot pose as a
        // second log line or colour the terminal.
        QCOMPARE(Log::escaped(QStringLiteral("ok\n[action] forged\x1b[0m")),
            QStringLiteral("ok\\n[action] forged\\u001b[0m"));
    }

    void catchTurnsExceptionsIntoResults()
    {
        int ran = 0;
        QVERIFY(ZorvikCatchException([&] { ++ran; }));
        std::exception_ptr caught;
        // The second argument receives the exception. It can be left out, as further down, and the
        // result is still false.
        QVERIFY(!ZorvikCatchException([] { throw std::runtime_error("tap already installed"); }, &caught));
        QCOMPARE(exceptionReason(caught), QStringLiteral("tap already installed"));
        // A thrown number has no message to read, so its reason is "unknown", the same as for a
        // null pointer.
        QVERIFY(!ZorvikCatchException([] { throw 7; }, &caught));
        QCOMPARE(exceptionReason(caught), QStringLiteral("unknown"));
        QVERIFY(!ZorvikCatchException([] { throw std::runtime_error(""); }));
        QCOMPARE(exceptionReason(nullptr), QStringLiteral("unknown"));
        QCOMPARE(ran, 1);
    }

    // A child process registers a global teardown, then skips it: the exit status and buffered output survive,
    // the teardown never runs, and one registered afterwards still does.
    void skippedLibraryTeardownKeepsStatusAndOutput()
    {
        // The child writes its standard output into this pipe, where the parent can read it to the
        // end.
        int pipeEnds[2];
        QCOMPARE(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::close(pipeEnds[0]);
            // Full buffering keeps the text in memory until exit, so it arrives only if the
            // skipped teardown still lets the buffer be written out.
            std::setvbuf(stdout, nullptr, _IOFBF, 4096);
            std::atexit([] { std::fputs(" early-teardown", stdout); });
            ProcessEnd::skipLibraryTeardown();
            // The second call must change nothing: the output and the status expected below are
            // those of a single call.
            ProcessEnd::skipLibraryTeardown();
            std::atexit([] { std::fputs(" late-teardown", stdout); });
            std::fputs("buffered", stdout);
            // Exit handlers run newest first: the late one adds its text, then the skip takes
            // effect before the early one is reached. That gives "buffered late-teardown" and
            // status 3.
            std::exit(3);
        }
        ::close(pipeEnds[1]);
        QByteArray output;
        char chunk[256];
        // Reading ends when no write end is open any more, which is why the parent closes its own
        // copy first.
        for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
            output.append(chunk, got);
        ::close(pipeEnds[0]);
        int status = 0;
        // Done after the output is drained, so a child with a full pipe could not block both
        // sides.
        QCOMPARE(::waitpid(child, &status, 0), child);
        // True only for a normal exit. A child ended by a signal has no exit status to compare.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3);
        QCOMPARE(output, QByteArray("buffered late-teardown"));
    }
};

// No GUI application is created, so these tests run without a display.
QTEST_GUILESS_MAIN(KitServicesTests)
#include "KitServicesTests.moc"
