// SPDX-License-Identifier: Apache-2.0

// The wake phrase and the speech chain end to end in the headless desktop session: espeak-ng speech played into
// the virtual microphone reaches the wake phrase through PulseAudio and pocketsphinx, and the voice object's
// speech comes out of the null-sink speaker.
#include "Support/Audio/SpokenAudio.h"
#include "ZorvikAudio/linux/LinuxAudioBackends.h"
#include "ZorvikKit/Log.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>

namespace {

void playIntoMicrophone(const QString& wav)
{
    QProcess play;
    play.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), wav});
    QVERIFY(play.waitForFinished(20000));
}

// Whether a recording stream is attached to the audio server's sources.
bool microphoneIsOpen()
{
    QProcess pactl;
    pactl.start(
        QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return pactl.waitForFinished(10000) && !pactl.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

class WakeSessionTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString spoken(const QString& text)
    {
        const QString path = dir.filePath(QString::number(qHash(text)) + QStringLiteral(".wav"));
        if (!SpokenAudio::speak(text, path, 0.3))
            qFatal("espeak-ng could not speak the test sentence");
        return path;
    }

private Q_SLOTS:
    void theWakePhraseFiresOnceAndOrdinarySpeechDoesNot()
    {
        LinuxAudioBackends::Options options;
        options.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        auto audio = Audio::create(LinuxAudioBackends::make(options));
        std::atomic<int> triggers {0};
        audio->onTrigger([&triggers] { ++triggers; });
        Log::Capture log;
        audio->enableWakeWord();
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("[ZorvikAudio][wake] listening for the wake phrase")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(microphoneIsOpen(), 30000);
        QTest::qWait(500); // the first buffers are on their way

        // On a machine that is busy with other work the sound server may drop a stretch of the microphone's
        // stream; the phrase is then said again, as a person would.
        const QString phrase = spoken(QStringLiteral("hey zorvik"));
        for (int attempt = 0; attempt < 3; ++attempt) {
            playIntoMicrophone(phrase);
            if (QTest::qWaitFor([&triggers] { return triggers.load() > 0; }, 20000))
                break;
        }
        QCOMPARE(triggers.load(), 1);
        QVERIFY(log.contains(QStringLiteral("[ZorvikAudio][wake] wake phrase detected")));
        QTest::qWait(3500); // listening again 3 s after a detection
        QCOMPARE(triggers.load(), 1);

        playIntoMicrophone(spoken(QStringLiteral("please send the report to the team before lunch")));
        QTest::qWait(3000);
        QCOMPARE(triggers.load(), 1);
        audio->disableWakeWord();
    }

    void speechComesOutOfTheSpeaker()
    {
        QProcess recording;
        recording.start(QStringLiteral("parec"),
            {QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--rate=16000"),
                QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"), QStringLiteral("--raw")});
        QVERIFY(recording.waitForStarted());
        LinuxAudioBackends::Options options;
        options.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        auto audio = Audio::create(LinuxAudioBackends::make(options));
        audio->speak(QStringLiteral("The system voice speaks when nothing else can."));
        QVERIFY(audio->isSpeaking());
        QTRY_VERIFY_WITH_TIMEOUT(!audio->isSpeaking(), 60000);
        recording.kill();
        recording.waitForFinished();
        const QByteArray raw = recording.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const qint16*>(raw.constData());
        double loudest = 0;
        for (qsizetype start = 0; start + 1600 <= raw.size() / 2; start += 800) {
            double sum = 0;
            for (qsizetype i = start; i < start + 1600; ++i)
                sum += double(samples[i]) * samples[i];
            loudest = std::max(loudest, std::sqrt(sum / 1600) / 32768.0);
        }
        QVERIFY2(loudest > 0.02, qPrintable(QString::number(loudest)));
    }
};

QTEST_GUILESS_MAIN(WakeSessionTests)
#include "WakeSessionTests.moc"
