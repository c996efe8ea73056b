// SPDX-License-Identifier: Apache-2.0

// Voice capture end to end in the headless desktop session: espeak-ng speech played into the virtual
// microphone reaches a listening turn through PulseAudio and pocketsphinx, and the turn's WAV reaches the
// transcription provider; missing devices and models are refused cleanly; the cues sound on the speaker.
#include "Support/Audio/FakeTranscriber.h"
#include "Support/Audio/SpokenAudio.h"
#include "ZorvikAudio/linux/LinuxAudioBackends.h"
#include "ZorvikAudio/listening/VoiceCue.h"
#include "ZorvikKit/Log.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <mutex>
#include <optional>

namespace {

// Filled by callbacks and by listen(), read by the polling test, so the fields are used under
// lock. The two accessors take the lock and return copies; the mutex is not recursive, so calling
// them while already holding it would deadlock.
struct Turn {
    std::mutex lock;
    // Stays nullopt until listenOnce() has finished. A refused turn sets an empty string, which
    // lets the tests tell refused from still running.
    std::optional<QString> text;
    QStringList partials;
    QStringList cues;
    int buffers = 0;

    std::optional<QString> result()
    {
        std::lock_guard guard(lock);
        return text;
    }
    QStringList heardCues()
    {
        std::lock_guard guard(lock);
        return cues;
    }
};

// The returned task is dropped by the tests, and the coroutine carries on by itself while the QTRY
// macros spin the event loop. Both pointers are taken by value so that the coroutine keeps the
// objects alive. The lock is taken after the await, so it is not held across the suspension.
QCoro::Task<> listen(std::shared_ptr<Audio> audio, std::shared_ptr<Turn> turn)
{
    const QString text = co_await audio->listenOnce();
    std::lock_guard guard(turn->lock);
    turn->text = text;
}

// A voice object on the real Linux back ends, with its cues, partial texts and tap buffers recorded.
std::shared_ptr<Turn> observe(Audio& audio)
{
    auto turn = std::make_shared<Turn>();
    // The sink belongs to VoiceCue, not to this audio object, and outlives the test unless it is
    // replaced. The lambdas share ownership of the turn, so a late callback still has somewhere to
    // write.
    VoiceCue::setSink([turn](const QString& name) {
        std::lock_guard guard(turn->lock);
        turn->cues.append(name);
    });
    audio.onPartialTranscript([turn](const QString& text) {
        std::lock_guard guard(turn->lock);
        turn->partials.append(text);
    });
    audio.onMicLevel([turn](float) {
        std::lock_guard guard(turn->lock);
        ++turn->buffers;
    });
    return turn;
}

// Blocks for up to ten seconds. The exit code is not reported: a program that cannot start gives
// an empty string, which the parsers below treat as nothing found.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Returns the index that unload-module takes, or an empty string when the module is not loaded.
// The short listing is tab separated, so a line such as "27, module-remap-source,
// source_name=vmic" with tabs between its fields gives "27".
QString virtualMicrophoneModule()
{
    for (const QString& line : run("pactl", {"list", "short", "modules"}).split(u'\n'))
        if (line.contains("source_name=vmic"))
            return line.section(u'\t', 0, 0);
    return {};
}

// Does nothing when the module is already loaded, so it can be called after each test and also
// halfway through one. The source is remapped from the monitor of micfeed, which is why speech
// played into micfeed is heard by the microphone.
void restoreVirtualMicrophone()
{
    if (!virtualMicrophoneModule().isEmpty())
        return;
    run("pactl",
        {"load-module", "module-remap-source", "master=micfeed.monitor", "source_name=vmic",
            "source_properties=device.description=VirtualMic"});
    run("pactl", {"set-default-source", "vmic"});
}

// The latency the server has configured for the virtual microphone: the shortest that any of its readers asked for.
std::optional<qint64> virtualMicrophoneLatencyMicroseconds()
{
    bool inVirtualMicrophone = false;
    for (const QString& line : run("pactl", {"list", "sources"}).split(u'\n')) {
        const QString field = line.trimmed();
        // A source's fields follow its name, so each Name line turns the flag on or off and
        // another source's latency is not picked up. From "Latency: 0 usec, configured 100000
        // usec" the ten letters of "configured" are skipped and the first word left is 100000.
        if (field.startsWith(u"Name:"))
            inVirtualMicrophone = field == u"Name: vmic";
        else if (inVirtualMicrophone && field.startsWith(u"Latency:") && field.contains(u"configured"))
            return field.mid(field.indexOf(u"configured") + 10).trimmed().section(u' ', 0, 0).toLongLong();
    }
    return std::nullopt;
}

// The caller must make sure that four bytes exist at the offset. WAV fields are little-endian: the
// bytes 80 3E 00 00 read as 16000.
quint32 u32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

class VoiceCaptureSessionTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

private Q_SLOTS:
    // Qt Test runs this after each test function, also after a failed check has returned early, so
    // tests may unload the microphone without putting it back. The silent sink also lets go of the
    // last recorded turn.
    void cleanup()
    {
        VoiceCue::setSink([](const QString&) {});
        restoreVirtualMicrophone();
    }

    void aSpokenCommandReachesTheTurnAndItsWavTheProvider()
    {
        const QString speech = dir.filePath("command.wav");
        QVERIFY(SpokenAudio::speak("open the browser", speech, 0.3));
        const double spokenSeconds = SpokenAudio::readFile(speech)->seconds();

        auto audio = Audio::create(LinuxAudioBackends::make());
        auto turn = observe(*audio);
        FakeTranscriber transcriber;
        audio->setTranscriptionProvider(transcriber.provider());

        // The hold begins before listen(), so the turn is a held one from the start and the test
        // decides when it ends.
        audio->beginHoldTurn();
        listen(audio, turn);
        // The cue shows that the microphone is open. Speech played earlier could be missed, and
        // the clock for the longest possible recording starts here.
        QTRY_COMPARE_WITH_TIMEOUT(turn->heardCues(), QStringList {"Pop"}, 10000);
        QElapsedTimer open;
        open.start();
        QProcess play;
        play.start("paplay", {"-d", "micfeed", speech});
        QVERIFY(play.waitForFinished(15000));
        QCOMPARE(play.exitCode(), 0);
        QTest::qWait(400); // what is still on its way through the server
        // Decoding runs behind the audio on a busy machine; partial text belongs to the open turn, so wait for it
        // before letting go of the key.
        const auto heardSomething = [&] {
            std::lock_guard guard(turn->lock);
            return !turn->partials.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(heardSomething(), "the recogniser produced partial text", 30000);
        audio->endHoldTurn();
        const double heldSeconds = open.elapsed() / 1000.0;

        QVERIFY(transcriber.waitForRequests(1));
        // The word "please" was not spoken, so finding it in the result proves that the text came
        // from the provider and not from the local recogniser. The trailing space checks that the
        // answer is trimmed.
        transcriber.answer(0, QStringLiteral("open the browser please "));
        QTRY_VERIFY_WITH_TIMEOUT(turn->result().has_value(), 10000);
        QCOMPARE(*turn->result(), QStringLiteral("open the browser please"));

        // Held to the end of the test, so the fields are read directly from here on.
        std::lock_guard guard(turn->lock);
        QCOMPARE(turn->cues, (QStringList {"Pop", "Morse"}));

        // The WAV: the exact header, 16 kHz mono, as long as the audio the turn captured.
        const QByteArray wav = transcriber.wav(0);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out the tag and the size field itself, 8 bytes; the data size
        // further down leaves out the whole 44-byte header.
        QCOMPARE(u32(wav, 4), quint32(wav.size() - 8));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(wav, 16), 16u);
        QCOMPARE(u16(wav, 20), quint16(1));
        QCOMPARE(u16(wav, 22), quint16(1));
        QCOMPARE(u32(wav, 24), 16000u);
        // Bytes per second: 16000 samples of one channel at 2 bytes each.
        QCOMPARE(u32(wav, 28), 32000u);
        QCOMPARE(u16(wav, 32), quint16(2));
        QCOMPARE(u16(wav, 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(qsizetype(u32(wav, 40)), wav.size() - 44);
        const double wavSeconds = u32(wav, 40) / 2 / 16000.0;
        // Each level callback is counted as one buffer of 1024 samples, or 64 ms. Fifty buffers
        // make 3.2 s, and the WAV may then differ by 0.16 s.
        const double capturedSeconds = turn->buffers * 1024.0 / 16000.0; // the virtual microphone runs at 16 kHz
        QVERIFY2(std::fabs(wavSeconds - capturedSeconds) <= 0.05 * capturedSeconds,
            qPrintable(QString("wav %1 s, captured %2 s").arg(wavSeconds).arg(capturedSeconds)));
        QVERIFY2(wavSeconds >= spokenSeconds * 0.95 && wavSeconds <= heldSeconds * 1.05,
            qPrintable(
                QString("wav %1 s, spoken %2 s, held %3 s").arg(wavSeconds).arg(spokenSeconds).arg(heldSeconds)));
        // It carries the speech, not silence.
        const auto samples = SpokenAudio::read(wav);
        double sum = 0;
        for (const float s : samples->samples)
            sum += double(s) * s;
        // Root mean square of samples; a silent recording would give a value near zero.
        QVERIFY(std::sqrt(sum / double(samples->samples.size())) > 0.02);
    }

    void withoutAnyInputDeviceTheTurnIsRefused()
    {
        const QString module = virtualMicrophoneModule();
        // Without this check the test could pass on a desktop that had no virtual microphone to
        // remove.
        QVERIFY(!module.isEmpty());
        run("pactl", {"unload-module", module});
        auto audio = Audio::create(LinuxAudioBackends::make());
        auto turn = observe(*audio);
        listen(audio, turn);
        QTRY_VERIFY_WITH_TIMEOUT(turn->result().has_value(), 10000);
        QCOMPARE(*turn->result(), QString());
        QVERIFY(turn->heardCues().isEmpty());
    }

    void aDeviceThatIsNotThereFailsTheStart()
    {
        // Starts before the audio object exists so that lines from its start are captured.
        Log::Capture log;
        LinuxAudioBackends::Options options;
        options.inputDevice = QByteArray("no-such-microphone");
        auto audio = Audio::create(LinuxAudioBackends::make(options));
        auto turn = observe(*audio);
        listen(audio, turn);
        QTRY_VERIFY_WITH_TIMEOUT(turn->result().has_value(), 10000);
        QCOMPARE(*turn->result(), QString());
        QVERIFY(turn->heardCues().isEmpty());
        // Comparing the whole list means that this is the one line logged with that prefix.
        QCOMPARE(log.linesStartingWith("[ZorvikAudio]"),
            QStringList {"[ZorvikAudio] input format not ready (0.0Hz 0ch) — skipping start; a retry is scheduled"});
        QVERIFY(!audio->isListening());
    }

    void aMissingModelRefusesTheTurn()
    {
        LinuxAudioBackends::Options options;
        // Nothing creates this directory, so there is no model to load.
        options.modelRoot = dir.filePath("no-models");
        auto audio = Audio::create(LinuxAudioBackends::make(options));
        auto turn = observe(*audio);
        listen(audio, turn);
        QTRY_VERIFY_WITH_TIMEOUT(turn->result().has_value(), 10000);
        QCOMPARE(*turn->result(), QString());
        QVERIFY(turn->heardCues().isEmpty());
    }

    void aMicrophoneThatVanishesMidTurnEndsItCleanlyAndComesBack()
    {
        Log::Capture log;
        auto audio = Audio::create(LinuxAudioBackends::make());
        auto turn = observe(*audio);
        audio->beginHoldTurn();
        listen(audio, turn);
        QTRY_COMPARE_WITH_TIMEOUT(turn->heardCues(), QStringList {"Pop"}, 10000);
        // The temporary guard lives until the end of the full expression, so the count is read
        // under the lock, which is released between polls. More than five buffers show that audio
        // is flowing before the device is pulled.
        QTRY_VERIFY_WITH_TIMEOUT((std::lock_guard(turn->lock), turn->buffers > 5), 10000);

        run("pactl", {"unload-module", virtualMicrophoneModule()});
        // The restart fails (the device is gone, or still listed a moment longer but cannot be opened) and a
        // retry is scheduled.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains("[ZorvikAudio] engine restart attempt 1 failed — retrying in 0.25s"), 10000);
        QVERIFY(log.contains("[ZorvikAudio] input format not ready (0.0Hz 0ch) — skipping start; a retry is scheduled")
            || !log.linesStartingWith("[ZorvikAudio] engine start failed (").isEmpty());
        // The hold key comes up: the turn ends with whatever was heard.
        audio->endHoldTurn();
        // Only the end of the turn is checked, since the text depends on what was heard.
        QTRY_VERIFY_WITH_TIMEOUT(turn->result().has_value(), 10000);
        QVERIFY(!audio->isListening());

        // The microphone returns; the next turn hears it again.
        restoreVirtualMicrophone();
        // A fresh record, so cues and buffers of the first turn cannot satisfy the checks on the
        // second.
        auto next = observe(*audio);
        listen(audio, next);
        QTRY_COMPARE_WITH_TIMEOUT(next->heardCues(), QStringList {"Pop"}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT((std::lock_guard(next->lock), next->buffers > 5), 10000);
        // No hold was begun for this turn, so it is ended directly.
        audio->stopListening();
        QTRY_VERIFY_WITH_TIMEOUT(next->result().has_value(), 10000);
    }

    // Each fragment the server hands over wakes the capture threads, so the microphone is asked for 100 ms at a
    // time rather than the library's 50 ms.
    void theMicrophoneIsReadInFragmentsOfATenthOfASecond()
    {
        auto audio = Audio::create(LinuxAudioBackends::make());
        auto turn = observe(*audio);
        audio->beginHoldTurn();
        listen(audio, turn);
        QTRY_VERIFY_WITH_TIMEOUT((std::lock_guard(turn->lock), turn->buffers > 5), 10000);
        // Asked in the middle of the turn because the configured latency depends on a reader being
        // connected. The accepted band is 5 ms either side of 100 ms, so 50 ms fails.
        const std::optional<qint64> latency = virtualMicrophoneLatencyMicroseconds();
        QVERIFY(latency.has_value());
        QVERIFY2(*latency >= 95'000 && *latency <= 105'000, qPrintable(QString::number(*latency)));
        audio->endHoldTurn();
        QTRY_VERIFY_WITH_TIMEOUT(turn->result().has_value(), 10000);
    }

    void theCuesSoundOnTheSpeaker()
    {
        // cleanup() leaves a silent sink behind after a test, and with it nothing would reach the
        // speaker.
        VoiceCue::resetSink();
        QProcess record;
        record.start("parec", {"-d", "speaker.monitor", "--rate=16000", "--channels=1", "--format=s16le", "--raw"});
        QVERIFY(record.waitForStarted());
        // waitForStarted() covers only the process; the pause gives it time to connect before the
        // short cues play.
        QTest::qWait(300);
        VoiceCue::micOpen();
        VoiceCue::sent();
        QByteArray captured;
        double loudest = 0;
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && loudest < 0.05) {
            record.waitForReadyRead(100);
            captured += record.readAllStandardOutput();
            // Fetched again on each pass because appending may move the bytes. Raw output has no
            // header, so the samples start at the first byte.
            const auto* s = reinterpret_cast<const qint16*>(captured.constData());
            // Windows of 160 samples, 10 ms, keep a short cue from being averaged away by the
            // silence around it. An unfinished window waits for the next read: 500 samples give
            // three windows and leave 20.
            for (qsizetype i = 0; i + 160 <= captured.size() / 2; i += 160) {
                double sum = 0;
                for (int j = 0; j < 160; ++j)
                    sum += double(s[i + j]) * s[i + j];
                loudest = std::max(loudest, std::sqrt(sum / 160) / 32768.0);
            }
        }
        // The recorder runs until it is stopped.
        record.kill();
        record.waitForFinished();
        QVERIFY2(loudest >= 0.05, qPrintable(QString::number(loudest)));
    }
};

QTEST_GUILESS_MAIN(VoiceCaptureSessionTests)
#include "VoiceCaptureSessionTests.moc"
