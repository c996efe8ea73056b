// SPDX-License-Identifier: Apache-2.0

// The `zorvik` executable of this build when its brain is in trouble: a brain that cannot start, or that refuses
// the app, is given up — the tray icon turns to the error colour, the user reads why, and the app does not start
// it again and again — until the user chooses Retry in the tray menu once it can serve the app; a program of
// someone else's on the brain's port is never taken for the brain, and the user is told to quit it. Quitting
// from the tray menu then ends the app and its brain: nothing of them is left running or listening.
#include "Support/EndToEnd/ZorvikUser.h"

#include <QDir>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTest>

namespace {

// The tray icon's colour while the brain is down.
const QColor errorTint = QColor::fromRgbF(1.0f, 0.353f, 0.373f);

// The tray menu's rows, counted from the top while the shortcuts work, and from the bottom.
constexpr int retryRow = 2;
constexpr int settingsRow = 5;
constexpr int quitRow = -1;

bool trayShowsTrouble()
{
    return ZorvikUser::trayIconShare(errorTint) > 0.1;
}

} // namespace

class BrainTroubleTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    QProcess squatter;

    // What the app logs each time it shows `sentence` to its user in the caption beside the pointer (a painted
    // pill, not in the accessibility tree).
    static QString pillLine(const QString& sentence)
    {
        return QStringLiteral("[ZorvikCursor][pill] %1 chars").arg(sentence.size());
    }

    // Waits until the app shows `sentence` once more than the `before` times it had.
    bool shows(const QString& sentence, int before = 0, int timeout = ZorvikUser::turnWait)
    {
        return ZorvikUser::waitUntil([&] { return user->logCount(pillLine(sentence)) > before; }, timeout);
    }

    // Waits until the caption the app showed last (its size is in the log line) has gone from the screen.
    bool captionGone()
    {
        static const QRegularExpression frame(QStringLiteral(R"(\[pill\] .* frame\(-?\d+,-?\d+ (\d+)x(\d+)\))"));
        QRegularExpressionMatch last;
        for (auto it = frame.globalMatch(user->log()); it.hasNext();)
            last = it.next();
        if (!last.hasMatch())
            return false;
        const QSize size(last.captured(1).toInt(), last.captured(2).toInt());
        return ZorvikUser::waitUntil(
            [&] { return !user->find([&](const ZorvikUser::Seen& one) { return one.rect.size() == size; }); },
            ZorvikUser::turnWait);
    }

    // The app has its brain again: the launch state applied, the agent events polled, nothing in the tray.
    bool brainIsBack()
    {
        return user->waitForRequest(QStringLiteral("GET"), QStringLiteral("/agent-events"), 0, ZorvikUser::startWait)
            && ZorvikUser::waitUntil([] { return !trayShowsTrouble(); }, ZorvikUser::turnWait);
    }

private Q_SLOTS:
    void cleanup()
    {
        if (QTest::currentTestFailed() && user)
            qWarning().noquote() << user->failureReport();
    }

    void cleanupTestCase()
    {
        if (squatter.state() != QProcess::NotRunning) {
            squatter.kill();
            squatter.waitForFinished(10000);
        }
    }

    void aBrainInTroubleIsGivenUpUntilRetry_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("exits at start") << QStringLiteral("exit_at_start") << QJsonValue(3)
                                        << QStringLiteral("Can't reach Zorvik's brain.");
        // Every start refuses the app's token: evicted once, then given up for another copy's.
        QTest::newRow("refuses the app") << QStringLiteral("auth") << QJsonValue(QStringLiteral("refuse"))
                                         << QStringLiteral("Another Zorvik brain is holding the connection and won't "
                                                           "answer this app. Quit any other copy of Zorvik, then "
                                                           "choose Retry.");
    }

    // A brain that cannot serve the app: the app gives up after a few tries, the user reads why and the tray
    // icon turns to the error colour, and no brain is started again while the user does nothing. Once the brain
    // can serve it, the tray menu's Retry brings it up.
    void aBrainInTroubleIsGivenUpUntilRetry()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, sentence);
        user = std::make_unique<ZorvikUser>();
        ZorvikUser::Options options;
        options.scenario[key] = value;
        options.waitForBrain = false;
        QVERIFY(user->start(options));
        QVERIFY2(shows(sentence, 0, ZorvikUser::startWait), "the user was not told");
        QVERIFY(ZorvikUser::waitUntil(trayShowsTrouble, ZorvikUser::turnWait));
        const int launches = user->brainLaunches();
        QVERIFY2(launches >= 2, qPrintable(QString::number(launches)));
        // Given up: while the user does nothing, no brain is started again and the app stays up.
        QTest::qWait(8000);
        QCOMPARE(user->brainLaunches(), launches);
        QVERIFY(user->isRunning());
        QVERIFY(user->requests(QStringLiteral("GET"), QStringLiteral("/agent-events")).isEmpty());
        QVERIFY(trayShowsTrouble());

        user->setScenarioKey(key, QJsonValue());
        QVERIFY(user->chooseInTrayMenu(retryRow));
        QVERIFY(ZorvikUser::waitUntil([&] { return user->brainLaunches() > launches; }, ZorvikUser::startWait));
        QVERIFY(brainIsBack());
        QCOMPARE(user->brainLaunches(), launches + 1);
    }

    // Another program listens on the brain's port before the app starts: the app neither starts its brain into
    // it nor sends it anything — no request, no token, no page of it — and tells the user to quit it. Once the
    // user has, Retry starts the app's own brain.
    void aProgramOnTheBrainsPortIsNeverTrusted()
    {
        user = std::make_unique<ZorvikUser>();
        const quint16 port = ZorvikUser::freePort();
        QVERIFY(port != 0);
        squatter.setProcessChannelMode(QProcess::MergedChannels);
        squatter.start(QStringLiteral("python3"),
            {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port), QStringLiteral("--bind"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), QDir::tempPath()});
        QVERIFY(squatter.waitForStarted(30000));
        QVERIFY(ZorvikUser::waitUntil([&] { return ZorvikUser::listening(port); }, ZorvikUser::startWait));
        // The server logs one line per request (after its own start-up line, which may come late).

        ZorvikUser::Options options;
        options.port = port;
        options.waitForBrain = false;
        // A brain that ignores SIGTERM (busy with something), for quitting below.
        options.scenario[QStringLiteral("ignore_sigterm")] = true;
        QVERIFY(user->start(options));
        const QString sentence
            = QStringLiteral("Another program is using Zorvik's port %1. Quit it, then choose Retry.").arg(port);
        QVERIFY2(shows(sentence, 0, ZorvikUser::startWait), "the user was not told why");
        QVERIFY(user->logContains(QStringLiteral("giving up: ") + sentence));
        QVERIFY(trayShowsTrouble());
        QCOMPARE(user->brainLaunches(), 0);
        // Asking for a page of the brain gets the same answer, and nothing from the program.
        QVERIFY(captionGone());
        const int told = user->logCount(pillLine(sentence));
        QVERIFY(user->chooseInTrayMenu(settingsRow));
        QVERIFY(shows(sentence, told));
        QCOMPARE(squatter.state(), QProcess::Running);
        QCOMPARE(QString::fromUtf8(squatter.readAll()).count(u"HTTP/1."), 0);
        QVERIFY(!user->find([](const ZorvikUser::Seen& one) { return one.name.contains(u"Directory listing"); }));

        // The user quits the program and chooses Retry: the app's own brain starts on the port.
        squatter.terminate();
        QVERIFY(squatter.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(squatter.readAll()).count(u"HTTP/1."), 0);
        QVERIFY(user->chooseInTrayMenu(retryRow));
        QVERIFY(brainIsBack());
        QCOMPARE(user->brainLaunches(), 1);
    }

    // "Quit Zorvik" in the tray menu: the app and its brain (one that ignores SIGTERM) end, nothing they started
    // is left, and nothing listens on the brain's port any more.
    void quittingFromTheTrayMenuLeavesNothingBehind()
    {
        const qint64 brain = user->brainPid();
        QVERIFY(brain > 0);
        QVERIFY(user->processes().contains(brain));
        QVERIFY(ZorvikUser::listening(user->brainPort()));
        QVERIFY(user->chooseInTrayMenu(quitRow));
        QVERIFY(ZorvikUser::waitUntil([&] { return !user->isRunning(); }, ZorvikUser::turnWait));
        QVERIFY2(ZorvikUser::waitUntil([&] { return user->processes().isEmpty(); }, ZorvikUser::turnWait),
            qPrintable(QStringLiteral("left running: %1").arg(user->processes().size())));
        QVERIFY(!ZorvikUser::listening(user->brainPort()));
        QVERIFY(!ZorvikUser::trayIcon());
    }
};

QTEST_GUILESS_MAIN(BrainTroubleTests)
#include "BrainTroubleTests.moc"
