// SPDX-License-Identifier: Apache-2.0

// The pocketsphinx recogniser and its pronunciations for unknown words, on speech made by espeak-ng.
#include "Support/Audio/SpokenAudio.h"
#include "ZorvikAudio/recognition/linux/EspeakPronouncer.h"
#include "ZorvikAudio/recognition/linux/SphinxDecoders.h"
#include "ZorvikAudio/recognition/linux/SphinxRecognizer.h"
#include "ZorvikKit/Log.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Collects what a recognition task reports, from the recogniser's callback queue.
struct Outcome {
    // Guards the other fields: the handler writes them on the recogniser's thread while the test's
    // thread reads them, so a test takes this lock before it looks at one.
    std::mutex lock;
    QStringList partials;
    std::optional<quint64> phraseEnd;
    std::optional<QString> final;
    std::optional<RecognitionError> error;
    // Sticky: one callback on the caller's thread sets it for good, however many later ones come
    // from elsewhere.
    bool onCallerThread = false;

    // The returned handler keeps a bare pointer to this object, so the tests declare the Outcome
    // before the task and it is destroyed after it.
    Recognizer::ResultHandler handler(QThread* caller)
    {
        return [this, caller](
                   const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& failure) {
            std::lock_guard guard(lock);
            onCallerThread = onCallerThread || QThread::currentThread() == caller;
            if (result && result->isFinal)
                final = result->formattedText;
            else if (result)
                partials.append(result->formattedText);
            // Kept from partial and final results alike; a later result without a position does
            // not erase one already seen.
            if (result && result->phraseEnd)
                phraseEnd = result->phraseEnd;
            if (failure)
                error = failure;
        };
    }
    // Either a final text or an error ends a task. It takes the lock itself, so calling it with
    // the lock held would deadlock.
    bool finished()
    {
        std::lock_guard guard(lock);
        return final.has_value() || error.has_value();
    }
};

} // namespace

// Runs the real recogniser, so espeak-ng and the US English model have to be installed. Each test
// makes its own recogniser or decoders; only the temporary directory is shared.
class RecognizerTests : public QObject {
    Q_OBJECT

private:
    // Holds the spoken WAV files; names never created in it also serve as the missing program and
    // the missing models.
    QTemporaryDir dir;

    // Speaks the text into a file named after the text's hash, so different sentences get
    // different files. A failure to speak ends the whole run, since no audio test means anything
    // without the sound.
    SpokenAudio::Wav spoken(const QString& text)
    {
        const QString path = dir.filePath(QString::number(qHash(text)) + ".wav");
        if (!SpokenAudio::speak(text, path))
            qFatal("espeak-ng could not speak the test sentence");
        return *SpokenAudio::readFile(path);
    }

private Q_SLOTS:
    void espeakPhonemesMapToDictionaryPhones_data()
    {
        QTest::addColumn<QString>("espeak");
        QTest::addColumn<std::optional<QString>>("cmu");
        // One espeak token can give several phones: "o@" becomes AO R, so five tokens make six
        // phones.
        QTest::newRow("made-up name") << "z 'o@ v I k" << std::optional<QString>("Z AO R V IH K");
        QTest::newRow("affricates and stress")
            << "tS 'a t  dZ ,i: p ,i: t 'i:" << std::optional<QString>("CH AE T JH IY P IY T IY");
        // The glottal stop "?" adds no phone, while the syllabic "n-" becomes two, AH N.
        QTest::newRow("syllabic n and glottal stop") << "b 'V ? n-" << std::optional<QString>("B AH T AH N");
        // "aI3" already ends in ER, so the linking "r-" after it must not add an R.
        QTest::newRow("linking r after an r-coloured vowel") << "f 'aI3 r-" << std::optional<QString>("F AY ER");
        QTest::newRow("variant marks") << "s p '0 t# I# f ,aI" << std::optional<QString>("S P AA T IH F AY");
        QTest::newRow("pauses are no phones") << "_: h 'aI _!" << std::optional<QString>("HH AY");
        // One unknown token rejects the whole word; the K before it is not returned alone.
        QTest::newRow("unknown phoneme") << "k 'Y" << std::optional<QString>();
        // Empty input gives no value, which is not the same as an empty pronunciation.
        QTest::newRow("nothing") << "" << std::optional<QString>();
    }

    void espeakPhonemesMapToDictionaryPhones()
    {
        QFETCH(QString, espeak);
        QFETCH(std::optional<QString>, cmu);
        QCOMPARE(EspeakPronouncer::cmuFromEspeak(espeak), cmu);
    }

    void espeakPronouncesAMadeUpName()
    {
        EspeakPronouncer pronouncer;
        QCOMPARE(pronouncer.phones("zorvik"), std::optional<QString>("Z AO R V IH K"));
        QCOMPARE(pronouncer.phones("figma"), std::optional<QString>("F IH G M AH"));
        // A word that looks like an option is only ever text.
        QVERIFY(pronouncer.phones("--version").value_or(QString()).indexOf("1") < 0);
    }

    void withoutEspeakNothingIsTaughtAndThatIsSaidOnce()
    {
        // Capturing starts before the pronouncer exists, so a line logged by its constructor would
        // be counted too.
        Log::Capture log;
        EspeakPronouncer pronouncer(dir.filePath("no-such-program"));
        QCOMPARE(pronouncer.phones("zorvik"), std::nullopt);
        QCOMPARE(pronouncer.phones("figma"), std::nullopt);
        // Two words failed, yet there is one line: the second failure is silent.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("[ZorvikAudio] espeak-ng is not available"));
    }

    void recognisesSpeechWithPartialsThenAFinalText()
    {
        // The C locale selects the en-US model, so the test does not depend on the machine's
        // language settings.
        SphinxRecognizer recognizer(SphinxModel::forLocale(QLocale::c()));
        QVERIFY(recognizer.isAvailable());
        QVERIFY(recognizer.supportsOnDeviceRecognition());
        QCOMPARE(recognizer.localeIdentifier(), QStringLiteral("en-US"));

        const SpokenAudio::Wav wav = spoken("what is the weather like today");
        auto request = std::make_shared<RecognitionRequest>(RecognitionOptions {});
        Outcome outcome;
        // Audio that arrives before the task starts waits in the request.
        const auto buffers = SpokenAudio::buffers(wav);
        request->append(buffers.front());
        auto task = recognizer.recognitionTask(request, outcome.handler(QThread::currentThread()));
        // As from a microphone: partial text arrives while the audio still flows.
        const std::size_t half = buffers.size() * 2 / 3;
        for (std::size_t i = 1; i < half; ++i)
            request->append(buffers[i]);
        // The lambda runs afresh at each poll and drops the lock in between, so the handler can
        // get in to add a partial.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard guard(outcome.lock);
                return !outcome.partials.isEmpty();
            }(),
            20000);
        for (std::size_t i = half; i < buffers.size(); ++i)
            request->append(buffers[i]);
        // The final text is awaited only after the audio is declared over.
        request->endAudio();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.finished(), 20000);
        // Taken only after the wait, because finished() locks the same mutex.
        std::lock_guard guard(outcome.lock);
        QVERIFY(!outcome.error);
        // The general language model is rough on synthetic speech; the sentence's opening survives.
        QVERIFY2(outcome.final->startsWith("what is"), qPrintable(*outcome.final));
        QVERIFY(!outcome.onCallerThread);
        Q_UNUSED(task);
    }

    void teachesContextualWordsTheDictionaryLacks()
    {
        SphinxDecoders decoders(*SphinxModel::forLocale(QLocale::c()), QStringLiteral("espeak-ng"));
        ps_decoder_s* decoder = decoders.acquire();
        QVERIFY(decoder);
        // The precondition of the test: if the dictionary already had the word, finding it later
        // would prove nothing.
        QCOMPARE(SphinxDecoders::dictionaryPhones(decoder, "zorvik"), std::nullopt);
        const QStringList phrases {"Zorvik", "Hey Zorvik", "GitHub", "Figma", "Visual Studio Code", "日本語"};
        const QSet<QString> taught = decoders.teach(decoder, phrases);
        // Words are reported in lower case and one by one: "Hey Zorvik" adds no entry for "hey",
        // and the Japanese phrase adds nothing.
        QCOMPARE(taught, (QSet<QString> {"zorvik", "figma"}));
        QCOMPARE(SphinxDecoders::dictionaryPhones(decoder, "zorvik"), std::optional<QString>("Z AO R V IH K"));
        // A decoder given back and taken again remembers what it was taught.
        decoders.release(decoder);
        QCOMPARE(decoders.acquire(), decoder);
        // The word is in the decoder by now, yet it is still reported as taught, so callers get
        // the same set for a reused decoder as for a new one.
        QCOMPARE(decoders.teach(decoder, {"Zorvik"}), QSet<QString> {"zorvik"});

        const QHash<QString, QString> spellings = SphinxDecoders::spellings(phrases, taught);
        QCOMPARE(spellings.value("zorvik"), QStringLiteral("Zorvik"));
        // GitHub was not in the taught set but still gets its own spelling back.
        QCOMPARE(spellings.value("github"), QStringLiteral("GitHub"));
        QVERIFY(!spellings.contains("hey")); // an ordinary word keeps the recogniser's spelling
        QVERIFY(!spellings.contains("visual"));
        decoders.release(decoder);
    }

    // Listening for the wake phrase, the recogniser tells where in the microphone's stream (in the positions and
    // the rate the buffers came with) the phrase ended: after the name's last sound, before the words that follow.
    void placesThePhrasesEndInTheStream_data()
    {
        QTest::addColumn<double>("pause"); // seconds of silence between the name and the question
        QTest::newRow("straight on") << 0.1;
        QTest::newRow("after a pause") << 1.5;
    }

    void placesThePhrasesEndInTheStream()
    {
        QFETCH(double, pause);
        SphinxRecognizer recognizer(SphinxModel::forLocale(QLocale::c()));
        const SpokenAudio::Wav phrase = spoken("hey zorvik");
        const SpokenAudio::Wav question = spoken("what time is it");
        // Both recordings are spliced into one sample vector under one format, so they must agree.
        QCOMPARE(question.format, phrase.format);
        const double rate = phrase.format.sampleRate;
        auto loud = [](float sample) { return std::abs(sample) > 0.01f; };
        // The phrase up to its last sound, the pause, the question from its first sound on.
        std::vector<float> samples(
            phrase.samples.begin(), std::find_if(phrase.samples.rbegin(), phrase.samples.rend(), loud).base());
        // base() of the reverse iterator points just past the last loud sample, so this count is
        // also the index where the phrase ends.
        const auto phraseEnd = quint64(samples.size());
        // The added samples are zeros. At a rate of 16000, for example, a pause of 0.1 s adds 1600
        // of them and 1.5 s adds 24000.
        samples.resize(samples.size() + std::size_t(pause * rate));
        const auto questionStart = quint64(samples.size());
        samples.insert(samples.end(), std::find_if(question.samples.begin(), question.samples.end(), loud),
            question.samples.end());

        RecognitionOptions options;
        options.contextualStrings = {"Zorvik", "Hey Zorvik", "hey Zorvik"};
        options.requiresOnDeviceRecognition = true;
        options.listensForPhrasesOnly = true;
        auto request = std::make_shared<RecognitionRequest>(options);
        Outcome outcome;
        auto task = recognizer.recognitionTask(request, outcome.handler(QThread::currentThread()));
        // The microphone has been open for a while.
        const quint64 opened = 1000000;
        quint64 position = opened;
        for (const AudioBuffer& buffer : SpokenAudio::buffers({phrase.format, samples})) {
            request->append(buffer, position);
            // Positions count frames and leave no gaps, so a sample at index i of the vector sits
            // at opened + i.
            position += buffer.frameLength();
        }
        // The audio is never ended here: the phrase's end has to be reported while the request is
        // still open.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard guard(outcome.lock);
                return outcome.phraseEnd.has_value();
            }(),
            20000);
        std::lock_guard guard(outcome.lock);
        // Converted to double before subtracting, because an end placed early would wrap around in
        // unsigned arithmetic. At a rate of 16000, 800 frames early gives -0.05 s.
        const double placed = (double(*outcome.phraseEnd) - double(opened + phraseEnd)) / rate;
        // Less than 0.1 s early is tolerated, but the end may not lie past the question's first
        // loud sample, or the cut would lose part of the question.
        QVERIFY2(placed > -0.1 && *outcome.phraseEnd <= opened + questionStart,
            qPrintable(QStringLiteral("%1 s after the name's end").arg(placed)));
        Q_UNUSED(task);
    }

    void aCancelledTaskSaysNothingMore()
    {
        SphinxRecognizer recognizer(SphinxModel::forLocale(QLocale::c()));
        const SpokenAudio::Wav wav = spoken("open the browser");
        auto request = std::make_shared<RecognitionRequest>(RecognitionOptions {});
        Outcome outcome;
        auto task = recognizer.recognitionTask(request, outcome.handler(QThread::currentThread()));
        // Cancelled before any audio arrives, so whatever the handler receives from the buffers
        // below would be a fault.
        task->cancel();
        for (const AudioBuffer& buffer : SpokenAudio::buffers(wav))
            request->append(buffer);
        request->endAudio();
        // A second task runs on the decoder the cancelled one gave back.
        auto next = std::make_shared<RecognitionRequest>(RecognitionOptions {});
        Outcome nextOutcome;
        auto nextTask = recognizer.recognitionTask(next, nextOutcome.handler(QThread::currentThread()));
        for (const AudioBuffer& buffer : SpokenAudio::buffers(wav))
            next->append(buffer);
        next->endAudio();
        // Silence cannot be awaited directly; the second task's end gives the cancelled one time
        // to speak up before its outcome is checked.
        QTRY_VERIFY_WITH_TIMEOUT(nextOutcome.finished(), 20000);
        std::lock_guard guard(outcome.lock);
        QVERIFY(outcome.partials.isEmpty());
        QVERIFY(!outcome.final && !outcome.error);
    }

    void aMissingModelMeansNoRecogniser()
    {
        // Two different absences: a language without a model gives no value, while a supported one
        // with a missing directory gives a model that is not installed.
        QCOMPARE(SphinxModel::forLocale(QLocale(QLocale::German, QLocale::Germany)), std::nullopt);
        const auto missing = SphinxModel::forLocale(QLocale::c(), dir.filePath("no-models-here"));
        QVERIFY(missing);
        QVERIFY(!missing->isInstalled());
        SphinxRecognizer recognizer(missing);
        QVERIFY(!recognizer.isAvailable());
        QVERIFY(!recognizer.supportsOnDeviceRecognition());
        // Asked anyway, it answers with an error rather than silence.
        auto request = std::make_shared<RecognitionRequest>(RecognitionOptions {});
        Outcome outcome;
        auto task = recognizer.recognitionTask(request, outcome.handler(QThread::currentThread()));
        request->endAudio();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.finished(), 5000);
        std::lock_guard guard(outcome.lock);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, 1);
    }
};

// The guiless main makes a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(RecognizerTests)
#include "RecognizerTests.moc"
