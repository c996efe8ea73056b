// SPDX-License-Identifier: Apache-2.0
// The `zorvik` executable of this build, its notch dashboard used as a user uses it: a card the brain lists and
// then lets go leaves the panel and gives the ask field back; a question typed while a turn runs shows as queued
// until it is asked; and a brain that is down reads the same in the tray and on the dashboard, which says why
// for as long as it stays down and keeps a question typed meanwhile in its field.
#include "Support/EndToEnd/ZorvikUser.h"

#include <QJsonArray>
#include <QTest>

namespace {

// The tray icon's colour while the brain is down.
const QColor errorTint = QColor::fromRgbF(1.0f, 0.353f, 0.373f);

// Somewhere on the desktop away from the panel.
const QPoint away(640, 600);

bool trayShowsTrouble()
{
    return ZorvikUser::trayIconShare(errorTint) > 0.1;
}

bool isAskField(const ZorvikUser::Seen& one)
{
    return one.role == u"text" && one.name.startsWith(u"Ask ") && one.rect.isValid();
}

// The dashboard reads out its name and the word of its state line: "Zorvik: Ready".
std::function<bool(const ZorvikUser::Seen&)> dashboardSays(const QString& word)
{
    return [word](const ZorvikUser::Seen& one) { return one.name == QStringLiteral("Zorvik: ") + word; };
}

std::function<bool(const ZorvikUser::Seen&)> named(const QString& name)
{
    return [name](const ZorvikUser::Seen& one) { return one.name == name && one.rect.isValid(); };
}

QJsonObject cardList(const QJsonArray& cards)
{
    return QJsonObject {{"json", QJsonObject {{"cards", cards}}}};
}

QJsonObject card(const QString& id, const QString& title, const QString& state)
{
    return QJsonObject {{"id", id}, {"title", title}, {"state", state}};
}

QJsonObject failing()
{
    return QJsonObject {{"status", 500}, {"text", "Internal Server Error"}};
}

} // namespace

class DashboardTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    QTemporaryDir scratch;
    QProcess foreign;

    // One app for the scenarios that want a brain that works.
    bool withWorkingBrain()
    {
        if (user && user->isRunning() && user->brainLaunches() > 0)
            return true;
        user = std::make_unique<ZorvikUser>();
        return user->start();
    }

    // A program of someone else's on the port, answering every request with 401.
    bool startForeignProgram(quint16 port)
    {
        static const char* script = R"(import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        body = b'{"detail": "Not authenticated"}'
        self.send_response(401)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST = answer
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
)";
        foreign.start(
            QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), QString::number(port)});
        return foreign.waitForStarted(30000)
            && ZorvikUser::waitUntil([&] { return ZorvikUser::listening(port); }, ZorvikUser::startWait);
    }

    void endForeignProgram()
    {
        if (foreign.state() == QProcess::NotRunning)
            return;
        foreign.kill();
        foreign.waitForFinished(10000);
    }

private Q_SLOTS:
    void cleanup()
    {
        if (QTest::currentTestFailed() && user)
            qWarning().noquote() << user->failureReport();
        if (user && user->isRunning()) {
            user->setRoute(QStringLiteral("GET /cards"), QJsonValue());
            user->setRoute(QStringLiteral("POST /command"), QJsonValue());
            user->moveTo(away);
        }
    }

    void cleanupTestCase() { endForeignProgram(); }

    // A question typed while the answer to the one before is awaited is asked after it, and until then the
    // dashboard shows it as queued.
    // (Declared before the card cases: after a thousand cards came and went, on a machine of two cores, the ask
    // field could not be read for a while, which is not what this test is about.)
    void aQuestionTypedDuringATurnShowsAsQueued()
    {
        QVERIFY(withWorkingBrain());
        const QString release = scratch.filePath(QStringLiteral("answer-now"));
        QFile::remove(release);
        // The first answer waits for the test; the second comes at once.
        user->setRoute(QStringLiteral("POST /command"),
            QJsonArray {QJsonObject {{"hold", release},
                            {"json", QJsonObject {{"reply", "First answer."}, {"state", "speaking"}}}},
                QJsonObject {{"json", QJsonObject {{"reply", "Second answer."}, {"state", "speaking"}}}}});
        const qsizetype asked = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();

        QVERIFY(user->ask(QStringLiteral("what comes first")));
        QVERIFY(user->waitForText(
            QStringLiteral("POST"), QStringLiteral("/command"), QStringLiteral("what comes first"), asked));
        QVERIFY(user->ask(QStringLiteral("and what comes next")));
        QVERIFY2(user->waitFor(named(QStringLiteral("Queued: and what comes next"))), "nothing said it waits");
        QCOMPARE(user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size(), asked + 1);

        QFile answer(release);
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.close();
        QVERIFY(user->waitForText(
            QStringLiteral("POST"), QStringLiteral("/command"), QStringLiteral("and what comes next"), asked + 1));
        QVERIFY(ZorvikUser::waitUntil(
            [&] { return !user->find(named(QStringLiteral("Queued: and what comes next"))); }, ZorvikUser::turnWait));
    }

    void aCardTheBrainLetsGoLeavesTheDashboard_data()
    {
        QTest::addColumn<QJsonArray>("listed");
        QTest::addColumn<QJsonArray>("then");
        QTest::addColumn<QString>("shown");

        const QJsonArray one {card("c1", "Approve one thing", "pending")};
        QJsonArray thousand;
        for (int i = 0; i < 1000; ++i)
            thousand.append(card(QStringLiteral("n%1").arg(i), QStringLiteral("Card number %1").arg(i), "pending"));

        QTest::newRow("no longer listed") << one << QJsonArray() << QStringLiteral("Approve one thing");
        QTest::newRow("listed as cleared")
            << one << QJsonArray {card("c1", "Approve one thing", "cleared")} << QStringLiteral("Approve one thing");
        QTest::newRow("a thousand, then none") << thousand << QJsonArray() << QStringLiteral("Card number 999");
    }

    // The brain lists a card for a while, then lets it go: the card leaves the dashboard within a few polls,
    // and the ask field is back in its place.
    void aCardTheBrainLetsGoLeavesTheDashboard()
    {
        QFETCH(QJsonArray, listed);
        QFETCH(QJsonArray, then);
        QFETCH(QString, shown);
        QVERIFY(withWorkingBrain());
        const auto theCard
            = [&](const ZorvikUser::Seen& one) { return one.name.contains(shown) && one.rect.isValid(); };

        user->setRoute(QStringLiteral("GET /cards"), cardList(listed));
        QVERIFY2(user->waitFor(theCard), "the card never showed");
        // It has taken the ask field's place, and holds it while the brain lists it.
        QVERIFY(ZorvikUser::waitUntil([&] { return !user->find(isAskField); }, 5000));
        QTest::qWait(3000);
        QVERIFY(user->find(theCard));
        QVERIFY(!user->find(isAskField));

        user->setRoute(QStringLiteral("GET /cards"), cardList(then));
        QVERIFY2(ZorvikUser::waitUntil([&] { return !user->find(theCard); }, 15000), "the card stayed");
        const std::optional<ZorvikUser::Seen> field = user->openAskField();
        QVERIFY2(field, "the ask field did not come back");
        QVERIFY(!user->find(theCard));
    }

    void aBrainThatIsDownReadsTheSameEverywhere_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("no brain installed") << QStringLiteral("missing");
        QTest::newRow("a brain answering 500 everywhere") << QStringLiteral("errors");
        QTest::newRow("someone else's program on the port") << QStringLiteral("foreign");
    }

    // The tray says the brain is offline: so does the dashboard, for as long as it is, and the open panel says
    // why. A question typed meanwhile stays in the ask field, and nothing is sent.
    void aBrainThatIsDownReadsTheSameEverywhere()
    {
        QFETCH(QString, trouble);
        user = std::make_unique<ZorvikUser>();
        ZorvikUser::Options options;
        options.waitForBrain = false;
        QString reason = QStringLiteral("Can't reach Zorvik's brain.");
        if (trouble == u"missing") {
            options.environment[QStringLiteral("HALVO_REPO")] = scratch.filePath(QStringLiteral("no-brain-here"));
            reason = QStringLiteral("Zorvik's brain files weren't found. Install them to ~/.local/share/Zorvik/brain, "
                                    "or set HALVO_REPO.");
        } else if (trouble == u"errors") {
            for (const char* route : {"GET /health", "GET /state", "GET /cards", "POST /command"})
                options.routes[QString::fromLatin1(route)] = failing();
        } else {
            options.port = ZorvikUser::freePort();
            QVERIFY(startForeignProgram(options.port));
            reason = QStringLiteral("Another program is using Zorvik's port %1. Quit it, then choose Retry.")
                         .arg(options.port);
        }
        QVERIFY(user->start(options));
        QVERIFY2(ZorvikUser::waitUntil(trayShowsTrouble, ZorvikUser::startWait), "the tray never said offline");
        QVERIFY2(user->waitFor(dashboardSays(QStringLiteral("Offline"))), "the dashboard did not say offline");
        // Long after the first caption has gone, both still say it.
        QTest::qWait(8000);
        QVERIFY(trayShowsTrouble());
        QVERIFY(user->find(dashboardSays(QStringLiteral("Offline"))));
        QVERIFY(!user->find(dashboardSays(QStringLiteral("Ready"))));

        QVERIFY(user->openAskField());
        QVERIFY2(user->waitFor(named(reason)), "the open panel did not say why");

        const QString question = QStringLiteral("what time is it");
        QVERIFY(user->ask(question));
        QTest::qWait(3000);
        const std::optional<ZorvikUser::Seen> field = user->openAskField();
        QVERIFY(field);
        QCOMPARE(field->text, question);
        QVERIFY(user->requests(QStringLiteral("POST"), QStringLiteral("/command")).isEmpty());

        user->stop();
        endForeignProgram();
    }
};

QTEST_GUILESS_MAIN(DashboardTests)
#include "DashboardTests.moc"
