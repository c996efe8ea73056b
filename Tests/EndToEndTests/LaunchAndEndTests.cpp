// SPDX-License-Identifier: Apache-2.0
// The `zorvik` executable of this build as its user starts it, looks after it and loses it: starting it a
// second time brings the running one forward instead of a second copy; its tray menu opens the brain folder in
// use and says so when nothing can, and says that this build does not check for updates; killed outright, it
// takes its brain with it; and the next start after such an end comes up as usual. One app serves the first
// scenarios in order, then it is killed. Last, an app started before the desktop's sound server says once why
// it cannot hear, and listens as soon as the server is there.
#include "Support/EndToEnd/ZorvikUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

namespace {

// The tray menu's rows, counted from the top while the shortcuts work, and from the bottom.
constexpr int revealRow = 4;
constexpr int checkForUpdatesRow = -2;

// Where the user leaves the pointer: far from the panel at the top of the screen, which opens under it.
const QPoint awayFromThePanel(640, 600);
const QString launchedAgain = QStringLiteral("[ZorvikApp] Zorvik was launched again: showing this one");

// What the app logs each time it shows `sentence` in the caption beside the pointer.
QString pillLine(const QString& sentence)
{
    return QStringLiteral("[ZorvikCursor][pill] %1 chars").arg(sentence.size());
}

// The dashboard's ask field, showing: the dashboard is open.
bool isAskField(const ZorvikUser::Seen& one)
{
    return one.role == u"text" && one.rect.isValid();
}

} // namespace

class LaunchAndEndTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    // A desktop without a file manager of its own: "xdg-open" notes what it was asked to open and, while the
    // file "fail" is beside it, fails as xdg-open does when nothing can open the address.
    QTemporaryDir desktop;

    QString opened() const
    {
        QFile file(desktop.filePath(QStringLiteral("opened")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool start()
    {
        user = std::make_unique<ZorvikUser>();
        ZorvikUser::Options options;
        options.environment[QStringLiteral("PATH")] = desktop.path() + u':' + qEnvironmentVariable("PATH");
        // A brain busy with something: it does not end on SIGTERM.
        options.scenario[QStringLiteral("ignore_sigterm")] = true;
        return user->start(options);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(desktop.isValid());
        QFile opener(desktop.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\n"
                     "here=$(dirname \"$0\")\n"
                     "printf '%s\\n' \"$@\" >> \"$here/opened\"\n"
                     "if [ -e \"$here/fail\" ]; then\n"
                     "  echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                     "  exit 3\n"
                     "fi\n");
        opener.close();
        QVERIFY(opener.setPermissions(opener.permissions() | QFile::ExeOwner));
        QVERIFY(start());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && user)
            qWarning().noquote() << user->failureReport();
    }

    // Starting Zorvik while it runs: the second start says so in one line and ends with status 0, and the
    // running one opens its dashboard, with the ask field, though the pointer is nowhere near it. No second
    // brain is started.
    void aSecondStartBringsTheFirstForward()
    {
        user->moveTo(awayFromThePanel);
        QVERIFY(ZorvikUser::waitUntil([&] { return !user->find(isAskField); }, ZorvikUser::turnWait));
        const std::optional<ZorvikUser::Ended> again = user->launchAgain();
        QVERIFY2(again, "the second start did not end");
        QCOMPARE(again->status, 0);
        QCOMPARE(again->output, QStringLiteral("Zorvik is already running; it shows itself now.\n"));
        QVERIFY2(user->waitFor(isAskField), "the dashboard did not open");
        QVERIFY(user->isRunning());
        QCOMPARE(user->brainLaunches(), 1);

        // Asking only for the version is no start: it is answered, and the running one is left alone (the
        // start after it is the only other one the running app hears of).
        const std::optional<ZorvikUser::Ended> version = user->launchAgain({QStringLiteral("--version")});
        QVERIFY(version);
        QCOMPARE(version->status, 0);
        QVERIFY2(version->output.startsWith(QStringLiteral("Zorvik ")), qPrintable(version->output));
        QCOMPARE(version->output.count(u'\n'), 1);
        QVERIFY(user->launchAgain());
        QVERIFY(user->waitForLog(launchedAgain));
        QCOMPARE(user->logCount(launchedAgain), 2);
    }

    // "Reveal brain folder…" opens the brain the app runs (the stand-in of this checkout), not a data folder;
    // when nothing can open it, the user reads where it is.
    void revealOpensTheBrainInUse()
    {
        QVERIFY(user->chooseInTrayMenu(revealRow));
        const QString folder = QDir::cleanPath(QStringLiteral(ZORVIK_BRAIN_FIXTURE_DIR));
        const QString brain = QUrl::fromLocalFile(folder).toString();
        QVERIFY2(ZorvikUser::waitUntil([&] { return !opened().isEmpty(); }, ZorvikUser::turnWait), "nothing opened");
        QCOMPARE(opened(), brain + u'\n');

        QFile fail(desktop.filePath(QStringLiteral("fail")));
        QVERIFY(fail.open(QIODevice::WriteOnly));
        fail.close();
        const QString sentence = QStringLiteral("Nothing could open the brain folder. It is at %1.").arg(folder);
        QVERIFY(user->chooseInTrayMenu(revealRow));
        QVERIFY2(user->waitForLog(pillLine(sentence)), "the user was not told");
        QCOMPARE(opened(), brain + u'\n' + brain + u'\n');
    }

    // This build has no update feed: "Check for Updates…" says that it does not check, not that a server could
    // not be reached.
    void checkForUpdatesSaysChecksAreOff()
    {
        QVERIFY(user->chooseInTrayMenu(checkForUpdatesRow));
        const auto title = user->waitFor(
            [](const ZorvikUser::Seen& one) { return one.name == u"Update checks are off"; }, ZorvikUser::turnWait);
        QVERIFY2(title, "no alert said so");
        QVERIFY(!user->find([](const ZorvikUser::Seen& one) { return one.name.contains(u"update server"); }));
        user->tap("Return");
        QVERIFY(ZorvikUser::waitUntil(
            [&] { return !user->find([](const ZorvikUser::Seen& one) { return one.name == u"Update checks are off"; }); },
            ZorvikUser::turnWait));
    }

    // Killed outright, the app cannot stop its brain (one that ignores SIGTERM, too): the brain ends with it and
    // nothing listens on the brain's port any more.
    void killingTheAppEndsItsBrain()
    {
        const qint64 brain = user->brainPid();
        QVERIFY(brain > 0);
        QVERIFY(user->processes().contains(brain));
        QVERIFY(ZorvikUser::listening(user->brainPort()));
        QCOMPARE(::kill(pid_t(user->pid()), SIGKILL), 0);
        QVERIFY(ZorvikUser::waitUntil([&] { return !user->isRunning(); }, ZorvikUser::turnWait));
        QVERIFY2(ZorvikUser::waitUntil([&] { return user->processes().isEmpty(); }, 10000),
            qPrintable(QStringLiteral("left running: %1").arg(user->processes().size())));
        QVERIFY(!ZorvikUser::listening(user->brainPort()));
    }

    // What a killed app leaves behind does not stand in the way: the next start comes up, and a start after it
    // finds it.
    void theStartAfterAKillComesUp()
    {
        QVERIFY(start());
        const std::optional<ZorvikUser::Ended> again = user->launchAgain();
        QVERIFY(again);
        QCOMPARE(again->status, 0);
        QVERIFY(user->waitForLog(launchedAgain));
        QCOMPARE(user->brainLaunches(), 1);
    }

    // The app comes up before the sound server (its socket appears later): it says once that it cannot hear and
    // why, logs the missing microphone once, and listens for the wake phrase as soon as the server is there.
    void aSoundServerThatComesLateIsHeard()
    {
        const QString server = qEnvironmentVariable("PULSE_SERVER").mid(int(qstrlen("unix:")));
        QVERIFY(QFileInfo(server).exists());
        const QString later = desktop.filePath(QStringLiteral("pulse-native"));
        user = std::make_unique<ZorvikUser>();
        ZorvikUser::Options options;
        options.environment[QStringLiteral("PULSE_SERVER")] = QStringLiteral("unix:") + later;
        QVERIFY(user->start(options));
        const QString sentence = QStringLiteral("Zorvik can't reach the sound server, so it can't hear you — the "
                                                "wake word will start listening once the sound server runs.");
        QVERIFY2(user->waitForLog(pillLine(sentence)), "the user was not told");
        QCOMPARE(user->logCount(QStringLiteral("[ZorvikApp][wake] ") + sentence), 1);

        QVERIFY(QFile::link(server, later));
        const QString listening = QStringLiteral("[ZorvikAudio][wake] the microphone started after");
        QVERIFY2(user->waitForLog(listening, 20000), "the wake phrase did not start listening");
        QCOMPARE(user->logCount(QStringLiteral("[ZorvikAudio] input format not ready")), 1);
        QVERIFY(ZorvikUser::waitUntil([] { return ZorvikUser::microphoneIsOpen(); }, ZorvikUser::turnWait));
    }
};

QTEST_GUILESS_MAIN(LaunchAndEndTests)
#include "LaunchAndEndTests.moc"
