// SPDX-License-Identifier: Apache-2.0

// The `zorvik` executable of this build on a user's desktop, used as a user uses it: the wake phrase and a
// question said into the microphone, the hold-to-talk keys held while speaking, a question typed into the ask
// field; its brain killed under it and brought back; a card confirmed on the dashboard; quitting. One app serves
// them all, in order.
#include "Support/Audio/SpokenAudio.h"
#include "Support/EndToEnd/ZorvikUser.h"
#include "ZorvikAudio/wake/linux/WakeModelFolder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

// The loudest tenth of a second of a 16-bit PCM WAV file, as a fraction of full scale; 0 when it is not one.
double loudness(const QByteArray& wav)
{
    const qsizetype data = wav.indexOf("data");
    if (!wav.startsWith("RIFF") || data < 0 || wav.size() < data + 8)
        return 0;
    const quint16 channels = quint16(uchar(wav[22]) | uchar(wav[23]) << 8);
    const quint32 rate = quint32(uchar(wav[24])) | quint32(uchar(wav[25])) << 8 | quint32(uchar(wav[26])) << 16;
    const auto* samples = reinterpret_cast<const qint16*>(wav.constData() + data + 8);
    const qsizetype count = (wav.size() - data - 8) / 2;
    const qsizetype window = std::max<qsizetype>(qsizetype(rate) * std::max<quint16>(channels, 1) / 10, 1);
    double loudest = 0;
    for (qsizetype start = 0; start + window <= count; start += window / 2) {
        double sum = 0;
        for (qsizetype i = start; i < start + window; ++i)
            sum += double(samples[i]) * samples[i];
        loudest = std::max(loudest, std::sqrt(sum / double(window)) / 32768.0);
    }
    return loudest;
}

double loudnessOf(const QJsonObject& request)
{
    return loudness(QByteArray::fromBase64(request[QStringLiteral("body_base64")].toString().toLatin1()));
}

const QString wakeListening = QStringLiteral("[ZorvikAudio][wake] listening for the wake phrase");

QJsonObject transcript(const QString& text)
{
    return QJsonObject {{"json", QJsonObject {{"text", text}}}};
}

// What a user reads in the pointer's caption pill: the app logs its length each time it shows one.
QString pillLine(const QString& caption)
{
    return QStringLiteral("[ZorvikCursor][pill] %1 chars").arg(caption.size());
}

} // namespace

class UserTurnsTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    QTemporaryDir scratch;

    // Says `sentence` until the brain gets audio to transcribe (a busy machine's sound server may drop a
    // stretch of the stream, and a person says it again): the newest transcription request.
    std::optional<QJsonObject> sayUntilHeard(
        const QString& sentence, const std::function<void()>& before = {}, const std::function<void()>& after = {})
    {
        const qsizetype heard = user->requests(QStringLiteral("POST"), QStringLiteral("/transcribe")).size();
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (before)
                before();
            const bool said = user->say(sentence);
            if (after)
                after();
            if (!said)
                return std::nullopt;
            if (auto request
                = user->waitForRequest(QStringLiteral("POST"), QStringLiteral("/transcribe"), heard, 20000))
                return request;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        user = std::make_unique<ZorvikUser>();
        ZorvikUser::Options options;
        // The brain's transcription, as the real brain's speech model would hear the question.
        options.routes[QStringLiteral("POST /transcribe")] = transcript(QStringLiteral("what time is it"));
        QVERIFY(user->start(options));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && user)
            qWarning().noquote() << "zorvik's output:\n" << user->log();
    }

    // "Hey Zorvik, what time is it" into the microphone: the wake phrase opens a turn, the question's audio goes
    // to the brain to be transcribed, the transcript to /command, and the answer is shown and spoken: its voice
    // comes out of the speaker.
    void aSpokenQuestionAfterTheWakePhraseIsAnswered()
    {
        QVERIFY(user->startHearing());
        QVERIFY(user->waitForLog(
            QStringLiteral("[ZorvikAudio][wake] listening for the wake phrase"), ZorvikUser::startWait));
        QVERIFY(ZorvikUser::waitUntil(ZorvikUser::microphoneIsOpen, ZorvikUser::turnWait));
        const QString wake = QStringLiteral("hey zorvik");
        const QString question = QStringLiteral("what time is it");
        QVERIFY(user->prepare(wake) && user->prepare(question));
        const QString detected = QStringLiteral("[ZorvikAudio][wake] wake phrase detected");
        const qsizetype commands = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
        // The question follows the wake phrase as soon as the app has heard it, as a person would go on.
        int before = 0;
        const std::optional<QJsonObject> audio = sayUntilHeard(
            wake, [&] { before = user->logCount(detected); },
            [&] {
                if (ZorvikUser::waitUntil([&] { return user->logCount(detected) > before; }, 15000))
                    user->say(question);
            });
        QVERIFY2(audio, "the wake phrase did not open a turn");
        // The build's classifier for the default name heard it when the build could make one, else the spotter.
        const bool learned = QFileInfo::exists(WakeModelFolder::built() + QStringLiteral("/zorvik.wake"));
        QVERIFY(
            user->logCount(learned ? QStringLiteral("[ZorvikAudio][wake] listening with the classifier for \"zorvik\"")
                                   : QStringLiteral("[ZorvikAudio][wake] falls back to the pocketsphinx spotter: "))
            > 0);
        // What went to be transcribed is the question said, not silence.
        QVERIFY2(loudnessOf(*audio) > 0.005, qPrintable(QString::number(loudnessOf(*audio))));

        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/command"), question, commands));
        // What the speaker plays from here on is the answer (the app's cue sounds are a tenth of a second each).
        const qsizetype asked = user->heard().size();
        QVERIFY(user->waitForLog(pillLine(QStringLiteral("You said: what time is it"))));
        QVERIFY(user->waitForText(
            QStringLiteral("POST"), QStringLiteral("/speech"), QStringLiteral("You said: what time is it")));
        const int listening = user->logCount(wakeListening);
        // The stand-in brain's voice is not playable sound, so the system voice says the answer.
        double voiced = 0;
        QVERIFY2(
            ZorvikUser::waitUntil([&] { return (voiced = ZorvikUser::loudSeconds(user->heard().mid(asked))) >= 0.6; },
                ZorvikUser::turnWait),
            qPrintable(QStringLiteral("the answer was heard for %1 s").arg(voiced)));
        // The wake phrase is deaf while the answer is said, and listens again after it.
        QVERIFY(ZorvikUser::waitUntil([&] { return user->logCount(wakeListening) > listening; }, ZorvikUser::turnWait));
    }

    // The question said right after the wake phrase is the turn, whether it follows in one breath or after a
    // pause: nothing of it is lost while the turn opens, and the pause does not end the turn empty.
    void theQuestionAfterTheWakePhraseIsTheTurn_data()
    {
        QTest::addColumn<QString>("said");
        QTest::newRow("in one breath") << QStringLiteral("hey zorvik, what time is it");
        QTest::newRow("after a pause") << QStringLiteral(
            R"(<speak>hey zorvik <break time="1500ms"/> what time is it</speak>)");
        QTest::newRow("after a long pause")
            << QStringLiteral(R"(<speak>hey zorvik <break time="2000ms"/> what time is it</speak>)");
    }

    void theQuestionAfterTheWakePhraseIsTheTurn()
    {
        QFETCH(QString, said);
        const QString question = QStringLiteral("what time is it");
        // The question alone, as the same voice says it.
        const QString questionFile = scratch.filePath(QStringLiteral("question.wav"));
        QVERIFY(SpokenAudio::speak(question, questionFile, 0));
        const auto spokenQuestion = SpokenAudio::readFile(questionFile);
        QVERIFY(spokenQuestion);
        user->setRoute(QStringLiteral("POST /transcribe"), transcript(question));
        QVERIFY(user->prepare(said));
        const qsizetype commands = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
        const qsizetype speeches = user->requests(QStringLiteral("POST"), QStringLiteral("/speech")).size();
        const std::optional<QJsonObject> audio = sayUntilHeard(said);
        QVERIFY2(audio, "the wake phrase did not open a turn");

        // The turn's audio, which the brain transcribes, holds the whole question as it was said.
        const auto turn
            = SpokenAudio::read(QByteArray::fromBase64((*audio)[QStringLiteral("body_base64")].toString().toLatin1()));
        QVERIFY(turn);
        const SpokenAudio::Fit fit = SpokenAudio::fitOf(*spokenQuestion, *turn);
        QVERIFY2(fit.match > 0.9 && fit.missingSeconds < 0.05,
            qPrintable(QStringLiteral("the question matches the turn's %1 s of audio to %2, with %3 s of it missing")
                           .arg(turn->seconds())
                           .arg(fit.match)
                           .arg(fit.missingSeconds)));
        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/command"), question, commands));

        // The answer is said, and the wake phrase listens again after it.
        QVERIFY(user->waitForRequest(QStringLiteral("POST"), QStringLiteral("/speech"), speeches));
        const int listening = user->logCount(wakeListening);
        QVERIFY(ZorvikUser::waitUntil([&] { return user->logCount(wakeListening) > listening; }, ZorvikUser::turnWait));
    }

    // The default hold-to-talk keys (Ctrl+Alt) held while speaking and released: one turn with what was said.
    void holdingTheTalkKeysWhileSpeakingTakesATurn()
    {
        user->setRoute(QStringLiteral("POST /transcribe"), transcript(QStringLiteral("open my calendar")));
        const qsizetype commands = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
        const std::optional<QJsonObject> audio = sayUntilHeard(
            QStringLiteral("open my calendar please"),
            [this] {
                user->press("Control_L");
                user->press("Alt_L");
            },
            [this] {
                user->release("Alt_L");
                user->release("Control_L");
            });
        QVERIFY2(audio, "holding the keys did not take a turn");
        QVERIFY2(loudnessOf(*audio) > 0.005, qPrintable(QString::number(loudnessOf(*audio))));
        QVERIFY(user->waitForText(
            QStringLiteral("POST"), QStringLiteral("/command"), QStringLiteral("open my calendar"), commands));
        QVERIFY(user->waitForLog(pillLine(QStringLiteral("You said: open my calendar"))));
    }

    // A question typed into the panel's ask field: the pointer at the top edge opens the panel, a click gives
    // the field the keyboard, Return sends it.
    void aTypedQuestionIsAnswered()
    {
        const qsizetype commands = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
        QVERIFY(user->ask(QStringLiteral("what is on my screen")));
        QVERIFY(user->waitForText(
            QStringLiteral("POST"), QStringLiteral("/command"), QStringLiteral("what is on my screen"), commands));
        QVERIFY(user->waitForLog(pillLine(QStringLiteral("You said: what is on my screen"))));
        user->moveTo(QPoint(640, 600)); // the panel closes again
    }

    // The brain killed under a running app: it is started again without the user doing anything, and the next
    // question is answered by the new one.
    void aKilledBrainIsBroughtBackAndTheNextTurnWorks()
    {
        const qint64 first = user->brainPid();
        QVERIFY(first > 0);
        QCOMPARE(user->brainLaunches(), 1);
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QVERIFY(ZorvikUser::waitUntil([&] { return user->brainLaunches() == 2; }, ZorvikUser::startWait));
        QVERIFY(user->brainPid() != first);
        // Ready again once it has been asked for its state anew and polled.
        const qsizetype states = user->requests(QStringLiteral("GET"), QStringLiteral("/state")).size();
        QVERIFY(
            user->waitForRequest(QStringLiteral("GET"), QStringLiteral("/state"), states - 1, ZorvikUser::startWait));
        const qsizetype polls = user->requests(QStringLiteral("GET"), QStringLiteral("/agent-events")).size();
        QVERIFY(
            user->waitForRequest(QStringLiteral("GET"), QStringLiteral("/agent-events"), polls, ZorvikUser::startWait));

        const qsizetype commands = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
        QVERIFY(user->ask(QStringLiteral("are you back")));
        QVERIFY(user->waitForText(
            QStringLiteral("POST"), QStringLiteral("/command"), QStringLiteral("are you back"), commands));
        QCOMPARE(user->brainLaunches(), 2);
        // Nothing is left of the outage in the tray: its icon is not in the error colour.
        QCOMPARE(ZorvikUser::trayIconShare(QColor::fromRgbF(1.0f, 0.353f, 0.373f)), 0.0);
        user->moveTo(QPoint(640, 600));
    }

    // A card the brain lists for confirmation shows on the dashboard with its title; clicking its Yes sends
    // that decision to the brain, once.
    void aConfirmCardIsDecidedWithOneClick()
    {
        const QJsonObject card {{"id", "card-7"}, {"app", "gmail"}, {"title", "Send the report to Dana"},
            {"state", "proposed"}, {"pill", "Needs your OK"}};
        user->setRoute(
            QStringLiteral("GET /cards"), QJsonObject {{"json", QJsonObject {{"cards", QJsonArray {card}}}}});
        QVERIFY(user->waitFor([](const ZorvikUser::Seen& one) {
            return one.name.startsWith(QStringLiteral("Send the report to Dana"));
        }));
        const std::optional<ZorvikUser::Seen> yes
            = user->waitFor([](const ZorvikUser::Seen& one) { return one.name == u"Yes" && one.rect.isValid(); });
        QVERIFY(yes);
        QVERIFY(user->requests(QStringLiteral("POST"), QStringLiteral("/cards/decision")).isEmpty());
        // The pointer comes to rest on the button before the click, as a hand's does.
        user->moveTo(yes->rect.center() + QPoint(-3, -2));
        user->moveTo(yes->rect.center());
        QTest::qWait(1000);
        user->click(yes->rect.center());
        const std::optional<QJsonObject> decision
            = user->waitForRequest(QStringLiteral("POST"), QStringLiteral("/cards/decision"));
        QVERIFY(decision);
        QCOMPARE(QJsonDocument::fromJson(decision->value(QStringLiteral("body")).toString().toUtf8()).object(),
            (QJsonObject {{"id", "card-7"}, {"confirm", true}}));
        // One click, one decision: nothing follows while the brain still lists the card.
        QTest::qWait(3000);
        QCOMPARE(user->requests(QStringLiteral("POST"), QStringLiteral("/cards/decision")).size(), 1);
        user->setRoute(QStringLiteral("GET /cards"), QJsonValue());
        user->moveTo(QPoint(640, 600));
    }

    // Quitting ends the app and its brain: nothing of it is left running.
    void quittingLeavesNoBrainBehind()
    {
        const qint64 brain = user->brainPid();
        QVERIFY(brain > 0 && ::kill(pid_t(brain), 0) == 0);
        ::kill(pid_t(user->pid()), SIGTERM);
        QVERIFY(ZorvikUser::waitUntil([&] { return !user->isRunning(); }, ZorvikUser::turnWait));
        QVERIFY(ZorvikUser::waitUntil([&] { return ::kill(pid_t(brain), 0) != 0; }, ZorvikUser::turnWait));
        user.reset();
    }
};

QTEST_GUILESS_MAIN(UserTurnsTests)
#include "UserTurnsTests.moc"
