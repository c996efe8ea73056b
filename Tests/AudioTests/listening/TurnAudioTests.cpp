// SPDX-License-Identifier: Apache-2.0

// The turn's kept audio, its 16 kHz WAV, and the race between the brain's transcription and the recogniser.
#include "Support/Audio/AudioRig.h"
#include "Support/Audio/AudioTestAccess.h"
#include "Support/Audio/FakeTranscriber.h"
#include "ZorvikKit/Env.h"

#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace std::chrono_literals;
using Mode = Audio::CaptureMode;

Q_DECLARE_METATYPE(Audio::CaptureMode)

namespace {

// A sine cut into buffers of 1024 frames, the last one shorter if need be, with the same value in
// every channel. The phase is taken from the position in the whole tone, so there is no jump
// between buffers. Two seconds at 44100 Hz are 88200 frames: 86 full buffers and one of 136.
Audio::BufferList tone(double hz, double seconds, AudioFormat format, float amplitude = 0.5f)
{
    Audio::BufferList buffers;
    const auto frames = quint64(std::llround(seconds * format.sampleRate));
    for (quint64 start = 0; start < frames; start += 1024) {
        const quint64 count = std::min<quint64>(1024, frames - start);
        std::vector<float> samples(count * format.channelCount);
        for (quint64 i = 0; i < count; ++i)
            for (int c = 0; c < format.channelCount; ++c)
                samples[i * format.channelCount + c]
                    = amplitude * float(std::sin(2 * M_PI * hz * double(start + i) / format.sampleRate));
        buffers.push_back(std::make_shared<const AudioBuffer>(format, std::move(samples)));
    }
    return buffers;
}

// The level as a fraction of full scale, leaving out `skip` samples at either end. It needs more
// than 2 × skip samples. A sine of amplitude 0.5 gives 0.5 / √2, about 0.354.
double rms(const std::vector<qint16>& samples, std::size_t skip = 0)
{
    double sum = 0;
    for (std::size_t i = skip; i < samples.size() - skip; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - 2 * skip)) / 32767.0;
}

// Counts each step from a negative sample to one that is zero or above, which happens once per
// period, so the count divided by the duration is the pitch. The tone's own start at zero is not
// counted, as no negative sample precedes it.
int upwardZeroCrossings(const std::vector<qint16>& samples)
{
    int count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++count;
    return count;
}

// Reads the field as WAV stores it, whatever the byte order of the machine running the test. `at`
// must leave four bytes to read.
quint32 u32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// Opens a turn with the transcriber installed and feeds it `buffers` buffers of 48 kHz audio.
void openAndFeed(AudioRig& rig, FakeTranscriber& transcriber, int buffers = 30)
{
    // The provider has to be in place before the turn starts; a turn that begins without one keeps
    // no audio and would never send a request.
    rig.audio->setTranscriptionProvider(transcriber.provider());
    rig.startTurn();
    QVERIFY(rig.waitForCapture());
    QCOMPARE(rig.feed(buffers), buffers);
}

} // namespace

// Most of the tests on whole turns follow one path: a provider is installed, a turn is started and
// fed, it ends by stopListening or by the recogniser's final text, and the fake transcriber holds
// the request until the test answers it. Time moves only through the rig, so either side of the
// race can be made to arrive first, to the millisecond.
class TurnAudioTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWavHeaderIsExact()
    {
        // The two bytes of each sample differ, so a swapped byte order would show in the check at
        // the end.
        const std::vector<qint16> samples(16000, 0x0102);
        const QByteArray wav = Audio::wavData(samples, 16000, 1);
        QCOMPARE(wav.size(), 44 + 2 * 16000);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out the eight bytes of its own tag and length: the 44-byte header
        // counts as 36, plus the samples.
        QCOMPARE(u32(wav, 4), quint32(36 + 2 * 16000));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        // 16 is the length of the format block for plain PCM, and the 1 after it is the code for
        // PCM.
        QCOMPARE(u32(wav, 16), 16u);
        QCOMPARE(u16(wav, 20), quint16(1));
        QCOMPARE(u16(wav, 22), quint16(1));
        QCOMPARE(u32(wav, 24), 16000u);
        // Bytes per second: 16000 frames × 1 channel × 2 bytes. The field after it is the size of
        // one frame, 2 bytes.
        QCOMPARE(u32(wav, 28), 32000u);
        QCOMPARE(u16(wav, 32), quint16(2));
        QCOMPARE(u16(wav, 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(wav, 40), quint32(2 * 16000));
        QCOMPARE(wav.mid(44, 2), QByteArray("\x02\x01", 2)); // little-endian samples

        const QByteArray stereo = Audio::wavData({-1, 1}, 24000, 2);
        // With two channels both derived fields change: 24000 × 2 × 2 = 96000 bytes per second and
        // 4 bytes per frame. Mono alone would not show whether the channel count enters the sums.
        QCOMPARE(u32(stereo, 28), 96000u);
        QCOMPARE(u16(stereo, 32), quint16(4));
        QCOMPARE(stereo.mid(44), QByteArray("\xff\xff\x01\x00", 4));
    }

    void emptyAudioMakesAHeaderButNoTurnWav()
    {
        const QByteArray header = Audio::wavData({}, 16000, 1);
        QCOMPARE(header.size(), 44);
        QCOMPARE(u32(header, 4), 36u);
        QCOMPARE(u32(header, 40), 0u);
        // wavData makes a valid file of no samples, but a turn without audio must yield no WAV at
        // all, so that nothing empty is sent for transcription.
        QCOMPARE(Audio::whisperWAV({}), std::nullopt);
        // Buffers whose format cannot be converted give no samples, hence no WAV.
        QCOMPARE(Audio::whisperWAV(tone(440, 0.1, {0, 1})), std::nullopt);
        // Sizes the header cannot carry give nothing rather than a corrupt file.
        QVERIFY(Audio::wavData({1, 2}, 16000, 40000).isEmpty());
        // The byte rate would be 2000000000 × 2 × 2 = 8000000000, more than an unsigned 32-bit
        // field holds. In the case above it is the frame size, 40000 × 2 = 80000 bytes, that does
        // not fit its 16 bits.
        QVERIFY(Audio::wavData({1, 2}, 2000000000, 2).isEmpty());
    }

    void copiesAreDeepAndEmptyBuffersAreNotCopied()
    {
        QCOMPARE(Audio::copyBuffer(AudioBuffer({48000, 1}, {})), std::nullopt);
        const AudioBuffer original({48000, 2}, {0.1f, 0.2f, 0.3f, 0.4f});
        const auto copy = Audio::copyBuffer(original);
        QVERIFY(copy);
        QCOMPARE(copy->samples(), original.samples());
        // Four samples in two channels are two frames.
        QCOMPARE(copy->frameLength(), 2u);
        // Equal contents are not enough: the copy must have storage of its own, so that it stays
        // intact when the source is reused or released.
        QVERIFY(copy->samples().data() != original.samples().data());
    }

    void conversionKeepsDurationAndPitch_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("48 kHz mono") << 48000.0 << 1;
        QTest::newRow("48 kHz stereo") << 48000.0 << 2;
        QTest::newRow("44.1 kHz stereo") << 44100.0 << 2;
        QTest::newRow("16 kHz mono") << 16000.0 << 1;
        QTest::newRow("8 kHz mono") << 8000.0 << 1;
    }

    void conversionKeepsDurationAndPitch()
    {
        QFETCH(double, rate);
        QFETCH(int, channels);
        const AudioFormat format {rate, channels};
        const std::vector<qint16> out = Audio::downsampleToMonoInt16(tone(1000, 2.0, format), format, 16000);
        // Two seconds become 32000 samples whatever the source rate, including 8 kHz, where the
        // conversion has to add samples instead of dropping them.
        QCOMPARE(qint64(out.size()), qint64(32000));
        QVERIFY2(std::abs(upwardZeroCrossings(out) - 2000) <= 2, qPrintable(QString::number(upwardZeroCrossings(out))));
        // The 200 samples skipped at each end, 12.5 ms, keep the edges of the conversion out of
        // the measurement. Both channels carry the same tone, so averaging them leaves the level
        // at 0.354, while a plain sum would double it.
        QVERIFY(std::fabs(rms(out, 200) - 0.5 / std::sqrt(2.0)) < 0.02);
    }

    void conversionFiltersWhatCannotBeRepresented()
    {
        // A 12 kHz tone cannot exist at 16 kHz; dropping samples would fold it down to 4 kHz at full strength.
        const AudioFormat format {48000, 1};
        const std::vector<qint16> out = Audio::downsampleToMonoInt16(tone(12000, 1.0, format), format, 16000);
        QCOMPARE(qint64(out.size()), qint64(16000));
        // Folded down, the tone would still measure about 0.354. The limit of 0.01 asks for a
        // reduction of some 31 dB, so merely weakening the tone a little does not pass.
        QVERIFY2(rms(out, 200) < 0.01, qPrintable(QString::number(rms(out, 200))));
    }

    void theGraceComesFromTheEnvironment_data()
    {
        // The value counts only if all of it is a number: blanks before or after, a unit or a
        // decimal comma bring back the default of 0.7 s, and so do NaN and negative numbers.
        // Signs, exponents, hexadecimal and infinity are accepted.
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<double>("grace");
        QTest::newRow("unset") << std::optional<QString>() << 0.7;
        QTest::newRow("empty") << std::optional<QString>("") << 0.7;
        QTest::newRow("a word") << std::optional<QString>("soon") << 0.7;
        QTest::newRow("leading blank") << std::optional<QString>(" 2") << 0.7;
        QTest::newRow("leading tab") << std::optional<QString>("\t2") << 0.7;
        QTest::newRow("leading line break") << std::optional<QString>("\n2") << 0.7;
        QTest::newRow("leading carriage return") << std::optional<QString>("\r2") << 0.7;
        QTest::newRow("leading vertical tab") << std::optional<QString>("\v2") << 0.7;
        QTest::newRow("leading form feed") << std::optional<QString>("\f2") << 0.7;
        QTest::newRow("trailing blank") << std::optional<QString>("2 ") << 0.7;
        QTest::newRow("unit letter") << std::optional<QString>("2s") << 0.7;
        QTest::newRow("not a number") << std::optional<QString>("nan") << 0.7;
        QTest::newRow("negative") << std::optional<QString>("-1") << 0.7;
        // Zero is a setting of its own and must not be mistaken for a missing value: it turns the
        // wait off.
        QTest::newRow("zero") << std::optional<QString>("0") << 0.0;
        QTest::newRow("decimal") << std::optional<QString>("2.5") << 2.5;
        QTest::newRow("plus sign") << std::optional<QString>("+1.5") << 1.5;
        QTest::newRow("exponent") << std::optional<QString>("15e-1") << 1.5;
        QTest::newRow("hexadecimal") << std::optional<QString>("0x2") << 2.0;
        QTest::newRow("decimal comma") << std::optional<QString>("2,5") << 0.7;
        QTest::newRow("infinity") << std::optional<QString>("inf") << qInf();
    }

    void theGraceComesFromTheEnvironment()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(double, grace);
        Env::Override env {{QStringLiteral("HALVO_WHISPER_GRACE"), value}};
        QCOMPARE(Audio::whisperGrace(), grace);
    }

    void theBrainsTextMustHaveWords_data()
    {
        QTest::addColumn<std::optional<QString>>("whisper");
        QTest::addColumn<QString>("native");
        QTest::addColumn<QString>("chosen");
        // The recogniser's text comes back exactly as it was, blanks included; only the brain's
        // text is trimmed, as the row with words shows.
        QTest::newRow("nothing") << std::optional<QString>() << " native "
                                 << " native ";
        QTest::newRow("blanks") << std::optional<QString>(" \n\t") << "native"
                                << "native";
        QTest::newRow("words") << std::optional<QString>("  open mail\n") << "native"
                               << "open mail";
        QTest::newRow("empty native") << std::optional<QString>("text") << ""
                                      << "text";
    }

    void theBrainsTextMustHaveWords()
    {
        QFETCH(std::optional<QString>, whisper);
        QFETCH(QString, native);
        QFETCH(QString, chosen);
        QCOMPARE(Audio::preferredTranscript(whisper, native), chosen);
    }

    void theBrainsTranscriptionRacesTheGrace_data()
    {
        QTest::addColumn<std::optional<QString>>("grace");
        QTest::addColumn<int>("answerAfter"); // ms after the finish; negative = before it
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("settledAfter"); // ms after the finish

        const std::optional<QString> unset;
        QTest::newRow("words within the grace win, trimmed")
            << unset << 200 << std::optional<QString>("open the pod bay doors ") << "open the pod bay doors" << 200;
        // Any answer ends the wait, even one without words: the turn settles at 200 ms and does
        // not sit out the rest of the 700.
        QTest::newRow("blanks within the grace leave the recogniser's text")
            << unset << 200 << std::optional<QString>("   ") << "open the pod bay" << 200;
        QTest::newRow("no answer leaves the recogniser's text")
            << unset << 200 << std::optional<QString>() << "open the pod bay" << 200;
        // The answer comes at 1000 ms, but the default grace has run out at 700 ms and the
        // recogniser's text is taken then.
        QTest::newRow("an answer after the grace loses")
            << unset << 1000 << std::optional<QString>("too late") << "open the pod bay" << 700;
        QTest::newRow("an answer before the finish wins at once")
            << unset << -1 << std::optional<QString>("already here") << "already here" << 0;
        QTest::newRow("a grace of 0 never waits")
            << std::optional<QString>("0") << 200 << std::optional<QString>("ignored") << "open the pod bay" << 0;
        QTest::newRow("a longer grace") << std::optional<QString>("2.5") << 2000 << std::optional<QString>("in time")
                                        << "in time" << 2000;
    }

    void theBrainsTranscriptionRacesTheGrace()
    {
        QFETCH(std::optional<QString>, grace);
        QFETCH(int, answerAfter);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, expected);
        QFETCH(int, settledAfter);
        Env::Override env {{QStringLiteral("HALVO_WHISPER_GRACE"), grace}};
        AudioRig rig;
        FakeTranscriber transcriber;
        openAndFeed(rig, transcriber);
        rig.audio->stopListening();
        QVERIFY(transcriber.waitForRequests(1));
        if (answerAfter < 0)
            transcriber.answer(0, answer);
        // No time has passed since stopListening, so the stop and the final text both lie at 0 ms
        // and every later time in the table counts from here.
        rig.recognizer->sendFinal(QStringLiteral("open the pod bay"));

        int now = 0;
        // Takes a time since the finish and advances by the difference only. Times already passed
        // change nothing, so the calls below may overlap.
        auto moveTo = [&](int at) {
            if (at > now)
                rig.advance(std::chrono::milliseconds(at - now));
            now = std::max(now, at);
        };
        if (settledAfter > 0) {
            // Goes to one millisecond before the earliest event that may settle the turn, the
            // answer or the end of the grace: 199 ms for an answer at 200, 699 ms for one at 1000.
            // Events are then processed, so that a result given too early would be seen.
            moveTo(std::min(settledAfter, std::max(answerAfter, 0)) - 1);
            QCoreApplication::processEvents();
            QVERIFY(!rig.result().has_value());
        }
        // Only an answer that arrives in time is given here. One given before the finish has been
        // sent already, and one that comes too late is sent after the result has been checked.
        if (answerAfter >= 0 && answerAfter <= settledAfter) {
            moveTo(answerAfter);
            transcriber.answer(0, answer);
        }
        moveTo(settledAfter);
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), expected);
        if (answerAfter > settledAfter)
            transcriber.answer(0, answer); // dropped
        // Whoever wins, the turn's audio is sent for transcription exactly once.
        QCOMPARE(transcriber.requestCount(), 1);
    }

    void aTurnEndedByTheRecogniserWaitsForTheBrainWithoutAGrace()
    {
        AudioRig rig;
        FakeTranscriber transcriber;
        openAndFeed(rig, transcriber);
        // The final text arrives without stopListening, so it is the recogniser that ends the
        // turn, and the grace does not apply.
        rig.recognizer->sendFinal(QStringLiteral("native")); // still feeding
        QVERIFY(transcriber.waitForRequests(1));
        // Far beyond the default grace of 0.7 s: if it were applied here, the result would be
        // "native" by now.
        rig.advance(60s);
        QCoreApplication::processEvents();
        QVERIFY(!rig.result().has_value());
        transcriber.answer(0, QStringLiteral("the brain's words"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("the brain's words"));
        QCOMPARE(rig.cues(), QStringList {"Pop"});
    }

    void theTurnWavIsSixteenKilohertzMono()
    {
        AudioRig rig;
        FakeTranscriber transcriber;
        openAndFeed(rig, transcriber, 47); // 47 × 1024 frames at 48 kHz
        rig.audio->stopListening();
        QVERIFY(transcriber.waitForRequests(1));
        const QByteArray wav = transcriber.wav(0);
        QCOMPARE(u32(wav, 24), 16000u);
        QCOMPARE(u16(wav, 22), quint16(1));
        // 47 × 1024 = 48128 frames, and a third of them is 16042.67, rounded to 16043 samples or
        // 32086 bytes. The count is rounded once for the whole turn; rounding each buffer by
        // itself would drift away from this.
        QCOMPARE(qint64(u32(wav, 40)), 2 * std::llround(47 * 1024 / 3.0));
        QCOMPARE(qint64(wav.size()), 44 + qint64(u32(wav, 40)));
        rig.recognizer->sendFinal(QString());
        // An empty final text and no answer from the brain are still an outcome: the turn must
        // settle and not wait for words.
        transcriber.answer(0, std::nullopt);
        QVERIFY(rig.waitForResult());
    }

    void withoutAProviderAtTheStartTheTurnKeepsNoAudio()
    {
        AudioRig rig;
        FakeTranscriber transcriber;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        rig.audio->setTranscriptionProvider(transcriber.provider()); // too late for this turn
        rig.feed(10);
        rig.audio->stopListening();
        rig.recognizer->sendFinal(QStringLiteral("native only"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("native only"));
        // The provider was there when the turn ended, so the missing request shows that the
        // decision to keep audio was made when the turn started.
        QCOMPARE(transcriber.requestCount(), 0);
    }

    void keptAudioStopsAtTheModesCap_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("buffersKept");
        // The cap is checked before adding, so the buffer that crosses it is kept.
        QTest::newRow("hold at 48 kHz: 122 s") << Mode::hold << 48000.0 << int(std::ceil(122.0 * 48000 / 1024));
        // 32 × 44100 / 1024 is 1378.125, so 1379 buffers are kept: after 1378 the cap is not yet
        // reached and one more gets in.
        QTest::newRow("tap at 44.1 kHz: 32 s") << Mode::tap << 44100.0 << int(std::ceil(32.0 * 44100 / 1024));
        QTest::newRow("wake at 16 kHz: 17 s") << Mode::wake << 16000.0 << int(std::ceil(17.0 * 16000 / 1024));
    }

    void keptAudioStopsAtTheModesCap()
    {
        QFETCH(Mode, mode);
        QFETCH(double, rate);
        QFETCH(int, buffersKept);
        AudioRig rig;
        FakeTranscriber transcriber;
        rig.audio->setTranscriptionProvider(transcriber.provider());
        // The mode must be settled before startTurn. Hold has a call of its own; the other modes
        // are set directly for the coming turn.
        if (mode == Mode::hold)
            rig.audio->beginHoldTurn();
        else
            AudioTestAccess::setNextCaptureMode(*rig.audio, mode);
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        // Feeds 40 buffers more than may be kept, so that the cap and not the end of the feed
        // decides the length.
        rig.feed(buffersKept + 40, 0.1f, {rate, 1});
        rig.audio->stopListening();
        QVERIFY(transcriber.waitForRequests(1));
        // The field at 40 is the length of the sample data in bytes, two for each sample. For wake
        // at 16 kHz the 266 buffers kept must give 266 × 1024 = 272384 samples.
        const qint64 samples = u32(transcriber.wav(0), 40) / 2;
        QCOMPARE(samples, std::llround(double(buffersKept) * 1024 * 16000 / rate));
        rig.recognizer->sendFinal(QString());
        transcriber.answer(0, std::nullopt);
        QVERIFY(rig.waitForResult());
    }

    void aTranscriptionBelongsToItsOwnTurn()
    {
        AudioRig rig;
        FakeTranscriber transcriber;
        openAndFeed(rig, transcriber);
        rig.audio->stopListening();
        QVERIFY(transcriber.waitForRequests(1));
        rig.recognizer->sendFinal(QStringLiteral("first"));
        // Lets the default grace run out, so the first turn settles on the recogniser's text while
        // request 0 stays open for the next turn to run into.
        rig.advance(700ms); // the first transcription never answered in time
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("first"));

        // The second turn ends while the first turn's transcription is still out; that late answer is not the
        // second turn's.
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        rig.feed(10);
        rig.recognizer->sendPartial(QStringLiteral("sec"));
        rig.audio->stopListening();
        QVERIFY(transcriber.waitForRequests(2));
        rig.recognizer->sendFinal(QStringLiteral("second"));
        transcriber.answer(0, QStringLiteral("stale words of the first turn"));
        // One millisecond before the second turn's grace ends. Had the stale answer been accepted,
        // a result would be there already; and as the grace is still running, the right answer can
        // win below.
        rig.advance(699ms);
        QCoreApplication::processEvents();
        QVERIFY(!rig.result().has_value());
        transcriber.answer(1, QStringLiteral("fresh"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("fresh"));
    }
};

QTEST_GUILESS_MAIN(TurnAudioTests)
#include "TurnAudioTests.moc"
