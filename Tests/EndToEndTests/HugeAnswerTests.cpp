// SPDX-License-Identifier: Apache-2.0
// The `zorvik` executable of this build when its brain answers more than a caption can hold or a voice can say:
// a reply of megabytes is shown cut and only its start is spoken, with a word that the rest is left out, and the
// app goes on answering; an answer larger than the app reads at all is told as too large, and the brain is not
// taken for gone.
#include "Support/EndToEnd/ZorvikUser.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

const QString question = QStringLiteral("tell me everything");
const QString restLeftOut = QStringLiteral("The rest is too long to read aloud.");
const QString tooLarge = QStringLiteral("Sorry, my brain's answer was too large for me to read.");
// The brain client reads no answer larger than this.
constexpr qsizetype answerLimit = 8 * 1024 * 1024;

// What the app logs each time it shows `sentence` in the caption beside the pointer (a painted pill, not in the
// accessibility tree).
QString pillLine(const QString& sentence)
{
    return QStringLiteral("[ZorvikCursor][pill] %1 chars").arg(sentence.size());
}

QByteArray replyBody(const QString& reply)
{
    return QJsonDocument(QJsonObject {{"reply", reply}, {"state", "speaking"}}).toJson(QJsonDocument::Compact);
}

} // namespace

class HugeAnswerTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    QTemporaryDir scratch;

    // The brain answers the next questions with `body`, kept in a file: too large to keep in the scenario.
    bool answerWith(const QByteArray& body)
    {
        const QString path = scratch.filePath(QStringLiteral("answer.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            return false;
        file.close();
        user->setRoute(
            QStringLiteral("POST /command"), QJsonObject {{"file", path}, {"content_type", "application/json"}});
        return true;
    }

    // The length of the first caption the pointer showed after the first `seen` that is not the question's own.
    std::optional<int> answerCaptionLength(int seen)
    {
        static const QRegularExpression pill(QStringLiteral(R"(\[ZorvikCursor\]\[pill\] (\d+) chars)"));
        std::optional<int> length;
        ZorvikUser::waitUntil(
            [&] {
                int index = 0;
                for (auto it = pill.globalMatch(user->log()); it.hasNext(); ++index) {
                    const int shown = it.next().captured(1).toInt();
                    if (index >= seen && shown != question.size()) {
                        length = shown;
                        return true;
                    }
                }
                return false;
            },
            ZorvikUser::turnWait);
        return length;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        user = std::make_unique<ZorvikUser>();
        QVERIFY(user->start());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && user)
            qWarning().noquote() << user->failureReport();
    }

    void aHugeReplyIsShownAndSpokenCut_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("7 MB of sentences")
            << QStringLiteral("All work and no play makes a dull answer. ").repeated(7'000'000 / 42);
        QTest::newRow("1 MB in 200 000 lines") << QStringLiteral("line\n").repeated(200'000);
    }

    // The caption beside the pointer holds the reply's start, not megabytes; the brain is asked to voice only the
    // start too, ending at a sentence, and told that the rest is left out; and the next question is answered.
    void aHugeReplyIsShownAndSpokenCut()
    {
        QFETCH(QString, reply);
        QVERIFY(answerWith(replyBody(reply)));
        const qsizetype commands = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
        const qsizetype voiced = user->requests(QStringLiteral("POST"), QStringLiteral("/speech")).size();
        const int captions = user->logCount(QStringLiteral("[ZorvikCursor][pill] "));
        QVERIFY(user->ask(question));
        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/command"), question, commands));
        user->moveTo(QPoint(640, 600)); // the panel closes again

        const std::optional<int> caption = answerCaptionLength(captions);
        QVERIFY2(caption, "no caption showed the reply");
        QVERIFY2(*caption > 500 && *caption < 1100, qPrintable(QString::number(*caption)));

        // The reply's speech goes to the brain's voice in pieces, asked for at once, so they may reach it in any
        // order; together they are the reply's start, with the piece that says the rest is left out last.
        QString spoken;
        QVERIFY2(ZorvikUser::waitUntil(
                     [&] {
                         QStringList pieces;
                         for (const QJsonObject& request :
                             user->requests(QStringLiteral("POST"), QStringLiteral("/speech")).mid(voiced))
                             pieces << ZorvikUser::bodyText(request);
                         std::stable_partition(pieces.begin(), pieces.end(),
                             [&](const QString& piece) { return !piece.endsWith(restLeftOut); });
                         spoken = pieces.join(u' ');
                         return spoken.endsWith(restLeftOut);
                     },
                     ZorvikUser::turnWait),
            qPrintable(spoken.left(200)));
        QVERIFY2(spoken.size() < 1100, qPrintable(QString::number(spoken.size())));
        const QString said = spoken.chopped(restLeftOut.size()).trimmed();
        QVERIFY2(reply.startsWith(said), qPrintable(said.right(80)));
        QVERIFY2(said.endsWith(u'.') || reply.at(said.size()) == u'\n', qPrintable(said.right(80)));

        // Still answering.
        user->setRoute(QStringLiteral("POST /command"), QJsonValue());
        QVERIFY(user->ask(QStringLiteral("are you still there")));
        QVERIFY(user->waitForLog(pillLine(QStringLiteral("You said: are you still there"))));
        user->moveTo(QPoint(640, 600));
    }

    // An answer over the limit: the user is told it was too large, not that the brain is out of reach, and the
    // brain is neither restarted nor marked down.
    void anAnswerOverTheLimitIsToldAsTooLarge()
    {
        QByteArray body = replyBody(QStringLiteral("x"));
        body.insert(body.size() - 1, QByteArray(answerLimit + 1 - body.size(), ' '));
        QVERIFY(answerWith(body));
        const int launches = user->brainLaunches();
        const qsizetype commands = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
        const qsizetype voiced = user->requests(QStringLiteral("POST"), QStringLiteral("/speech")).size();
        QVERIFY(user->ask(question));
        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/command"), question, commands));
        user->moveTo(QPoint(640, 600));
        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/speech"), tooLarge, voiced));
        for (const QJsonObject& request : user->requests(QStringLiteral("POST"), QStringLiteral("/speech")).mid(voiced))
            QVERIFY(!ZorvikUser::bodyText(request).contains(QStringLiteral("couldn't reach")));
        QCOMPARE(user->brainLaunches(), launches);
        QVERIFY(ZorvikUser::trayIconShare(QColor::fromRgbF(1.0f, 0.353f, 0.373f)) < 0.1);
    }
};

QTEST_GUILESS_MAIN(HugeAnswerTests)
#include "HugeAnswerTests.moc"
