// SPDX-License-Identifier: Apache-2.0

// How the wake phrase is heard with a name's classifier: the decision rule over the scores, the classifiers by
// name and the learning of a new one, and the recogniser that listens with them over stand-in models.
#include "Support/Audio/FakeRecognizer.h"
#include "Support/Audio/FakeSpeechEmbedder.h"
#include "ZorvikAudio/wake/EmbeddingWakeRecognizer.h"
#include "ZorvikAudio/wake/WakeClassifiers.h"
#include "ZorvikAudio/wake/WakeDecision.h"
#include "ZorvikAudio/wake/WakeFrontEnd.h"
#include "ZorvikKit/Log.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

namespace {

using Scores = std::vector<float>;
using Steps = std::vector<int>;

const QString fakeModels = QStringLiteral("fake models");

// Fires on the stand-in models' view of a loud stretch: the newest embedding's first value is the first sample of
// the newest mel frame (at the scale of 16-bit audio), which a level of 0.3 makes about 9800.
WakeClassifier loudnessClassifier(const QString& name)
{
    WakeClassifier classifier = WakeClassifier::untrained(name, 0);
    classifier.frontEnd = fakeModels;
    classifier.threshold = 0.8f;
    classifier.w2[(WakeClassifier::steps - 1) * WakeClassifier::dims] = 1e-3f;
    classifier.b2 = -5;
    return classifier;
}

// A learner the test drives: it records what it was asked and lets the test report progress and the outcome.
class ScriptedLearner final : public WakeClassifiers::Learner {
public:
    struct Run {
        QString name;
        QString path;
        Progress progress;
        Done done;
        bool cancelled = false;
    };
    class Handle final : public Learning {
    public:
        explicit Handle(std::shared_ptr<Run> run)
            : run(std::move(run))
        {
        }
        void cancel() override { run->cancelled = true; }

    private:
        std::shared_ptr<Run> run;
    };

    QString unavailable;
    std::vector<std::shared_ptr<Run>> runs;

    QString unavailableReason() const override { return unavailable; }
    std::unique_ptr<Learning> learn(const QString& name, const QString& path, Progress progress, Done done) override
    {
        runs.push_back(std::make_shared<Run>(Run {name, path, std::move(progress), std::move(done)}));
        return std::make_unique<Handle>(runs.back());
    }
};

struct News {
    std::mutex lock;
    std::vector<WakeClassifiers::News> items;

    WakeClassifiers::NewsHandler handler()
    {
        return [this](const WakeClassifiers::News& news) {
            std::lock_guard guard(lock);
            items.push_back(news);
        };
    }
};

struct Outcome {
    std::mutex lock;
    std::vector<RecognitionResult> partials;
    std::optional<RecognitionResult> final;
    std::optional<RecognitionError> error;

    Recognizer::ResultHandler handler()
    {
        return [this](const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& failure) {
            std::lock_guard guard(lock);
            if (result && result->isFinal)
                final = result;
            else if (result)
                partials.push_back(*result);
            if (failure)
                error = failure;
        };
    }
    bool finished()
    {
        std::lock_guard guard(lock);
        return final.has_value() || error.has_value();
    }
};

std::shared_ptr<RecognitionRequest> wakeRequest(const QString& name)
{
    RecognitionOptions options;
    options.contextualStrings = {name};
    options.listensForPhrasesOnly = true;
    options.requiresOnDeviceRecognition = true;
    return std::make_shared<RecognitionRequest>(options);
}

} // namespace

class WakeListeningTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decisionNeedsConsecutiveStepsThenGoesDeaf_data()
    {
        QTest::addColumn<Scores>("scores");
        QTest::addColumn<Steps>("detections");
        QTest::newRow("one step alone") << Scores {0.1f, 0.9f, 0.1f, 0.9f, 0.2f} << Steps {};
        QTest::newRow("two in a row, at the threshold") << Scores {0.1f, 0.8f, 0.8f, 0.1f} << Steps {2};
        QTest::newRow("a long run fires once, deaf for three")
            << Scores {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f} << Steps {1, 6};
        QTest::newRow("a dip starts the run again") << Scores {0.9f, 0.79f, 0.9f, 0.9f} << Steps {3};
    }
    void decisionNeedsConsecutiveStepsThenGoesDeaf()
    {
        QFETCH(Scores, scores);
        QFETCH(Steps, detections);
        WakeDecision decision(0.8f, 2, 3);
        Steps fired;
        for (int i = 0; i < int(scores.size()); ++i) {
            if (decision.step(scores[std::size_t(i)]))
                fired.push_back(i);
        }
        QCOMPARE(fired, detections);

        // A new stream forgets the deaf time; a new recognition of the same stream keeps it.
        WakeDecision again(0.8f, 2, 3);
        QVERIFY(!again.step(0.9f) && again.step(0.9f));
        again.restartRun();
        QVERIFY(!again.step(0.9f) && !again.step(0.9f));
        again.reset();
        QVERIFY(!again.step(0.9f) && again.step(0.9f));
    }

    void cacheFileNamesAreSafe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("letters") << "nova"
                                 << "nova.wake";
        QTest::newRow("a path") << "../x"
                                << "_2e2e2f78.wake";
        QTest::newRow("not ascii") << QStringLiteral("zo\u00eb") << "_7a6fc3ab.wake";
        QTest::newRow("two words") << "mister x"
                                   << "_6d69737465722078.wake";
    }
    void cacheFileNamesAreSafe()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(WakeClassifiers::fileName(name), file);
    }

    // The installed classifier serves its name; any other name is learned once, in the background, with news,
    // and is then served from the cache folder; a classifier of other models is learned again.
    void namesAreLearnedOnceAndKept()
    {
        QTemporaryDir cache;
        auto learner = std::make_shared<ScriptedLearner>();
        WakeClassifier stale = loudnessClassifier(QStringLiteral("atlas"));
        stale.frontEnd = QStringLiteral("older models");
        QVERIFY(stale.save(QDir(cache.path()).filePath(QStringLiteral("atlas.wake"))));
        auto classifiers = std::make_shared<WakeClassifiers>(WakeClassifiers::Setup {
            fakeModels, {}, loudnessClassifier(QStringLiteral("zorvik")), cache.path(), learner});
        News news;
        classifiers->onNews(news.handler());

        QVERIFY(classifiers->classifierFor(QStringLiteral("Zorvik")));
        QVERIFY(learner->runs.empty());

        QString why;
        QVERIFY(!classifiers->classifierFor(QStringLiteral("Nova"), &why));
        QCOMPARE(why, QStringLiteral("learning the name"));
        QVERIFY(!classifiers->classifierFor(QStringLiteral("nova"), &why));
        QCOMPARE(learner->runs.size(), std::size_t(1));
        const auto run = learner->runs.front();
        QCOMPARE(run->name, QStringLiteral("nova"));
        QCOMPARE(run->path, QDir(cache.path()).filePath(QStringLiteral("nova.wake")));

        run->progress(0.4);
        QVERIFY(loudnessClassifier(QStringLiteral("nova")).save(run->path));
        run->done(true, {});
        QCOMPARE(news.items.size(), std::size_t(2));
        QCOMPARE(news.items[0].kind, WakeClassifiers::News::Kind::progress);
        QCOMPARE(news.items[0].fraction, 0.4);
        QCOMPARE(news.items[1].kind, WakeClassifiers::News::Kind::learned);
        QCOMPARE(news.items[1].name, QStringLiteral("nova"));
        QVERIFY(classifiers->classifierFor(QStringLiteral("nova")));

        // Kept: a later start finds it without learning.
        auto later = std::make_shared<WakeClassifiers>(
            WakeClassifiers::Setup {fakeModels, {}, std::nullopt, cache.path(), learner});
        QVERIFY(later->classifierFor(QStringLiteral("nova")));
        QCOMPARE(learner->runs.size(), std::size_t(1));

        QVERIFY(!later->classifierFor(QStringLiteral("atlas")));
        QCOMPARE(learner->runs.size(), std::size_t(2));
    }

    // A newer name cancels the older one's learning, whose late news is ignored; a failure is said once and the
    // name is not tried again in this run.
    void newerNamesWinAndFailuresAreKept()
    {
        QTemporaryDir cache;
        auto learner = std::make_shared<ScriptedLearner>();
        auto classifiers = std::make_shared<WakeClassifiers>(
            WakeClassifiers::Setup {fakeModels, {}, std::nullopt, cache.path(), learner});
        News news;
        classifiers->onNews(news.handler());

        QVERIFY(!classifiers->classifierFor(QStringLiteral("nova")));
        QVERIFY(!classifiers->classifierFor(QStringLiteral("atlas")));
        QCOMPARE(learner->runs.size(), std::size_t(2));
        QVERIFY(learner->runs[0]->cancelled);
        QVERIFY(!learner->runs[1]->cancelled);
        learner->runs[0]->progress(0.9);
        learner->runs[0]->done(false, QStringLiteral("cancelled"));
        QVERIFY(news.items.empty());

        learner->runs[1]->done(false, QStringLiteral("espeak-ng does not run"));
        QCOMPARE(news.items.size(), std::size_t(1));
        QCOMPARE(news.items[0].kind, WakeClassifiers::News::Kind::failed);
        QCOMPARE(news.items[0].failure, QStringLiteral("espeak-ng does not run"));
        QString why;
        QVERIFY(!classifiers->classifierFor(QStringLiteral("atlas"), &why));
        QCOMPARE(why, QStringLiteral("the name could not be learned (espeak-ng does not run)"));
        QCOMPARE(learner->runs.size(), std::size_t(2));
    }

    void withoutModelsOrLearnerNothingIsLearned()
    {
        QTemporaryDir cache;
        auto learner = std::make_shared<ScriptedLearner>();
        QString why;
        auto noModels = std::make_shared<WakeClassifiers>(WakeClassifiers::Setup {
            {}, QStringLiteral("the speech models were not built"), std::nullopt, cache.path(), learner});
        QVERIFY(!noModels->classifierFor(QStringLiteral("nova"), &why));
        QCOMPARE(why, QStringLiteral("the speech models were not built"));
        learner->unavailable = QStringLiteral("espeak-ng is not installed");
        auto noSynthesis = std::make_shared<WakeClassifiers>(
            WakeClassifiers::Setup {fakeModels, {}, std::nullopt, cache.path(), learner});
        QVERIFY(!noSynthesis->classifierFor(QStringLiteral("nova"), &why));
        QCOMPARE(why, QStringLiteral("espeak-ng is not installed"));
        QVERIFY(learner->runs.empty());
    }

    // Two stretches of "speech" at a 48 kHz microphone, four seconds apart: each fires once, as a partial "Hey
    // <Name>" whose stream position is where the classifier's run began; the end of the audio brings a final.
    void classifierHearsThePhraseWhereItEnds()
    {
        Log::Capture log;
        auto spotter = std::make_shared<FakeRecognizer>();
        auto classifiers = std::make_shared<WakeClassifiers>(
            WakeClassifiers::Setup {fakeModels, {}, loudnessClassifier(QStringLiteral("nova")), QString(), nullptr});
        EmbeddingWakeRecognizer recognizer(spotter, classifiers, std::make_unique<FakeSpeechEmbedder>());

        constexpr int rate = 48000;
        constexpr quint64 origin = 5'000'000; // the microphone's stream was running before the request
        std::vector<float> samples(std::size_t(8 * rate), 0.0f);
        const std::vector<int> loudFrom {1 * rate, 5 * rate};
        for (int start : loudFrom)
            std::fill_n(samples.begin() + start, rate, 0.3f);
        auto request = wakeRequest(QStringLiteral("Nova"));
        Outcome outcome;
        auto task = recognizer.recognitionTask(request, outcome.handler());
        for (std::size_t at = 0; at < samples.size(); at += 1024) {
            const std::size_t count = std::min<std::size_t>(1024, samples.size() - at);
            request->append(
                AudioBuffer({rate, 1},
                    std::vector<float>(samples.begin() + qsizetype(at), samples.begin() + qsizetype(at + count))),
                origin + at);
        }
        request->endAudio();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.finished(), 10000);

        QCOMPARE(spotter->taskCount(), 0);
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.final->formattedText, QStringLiteral("Hey Nova"));
        QCOMPARE(outcome.partials.size(), loudFrom.size());
        for (std::size_t i = 0; i < loudFrom.size(); ++i) {
            const RecognitionResult& heard = outcome.partials[i];
            QCOMPARE(heard.formattedText, QStringLiteral("Hey Nova"));
            QVERIFY(heard.phraseEnd);
            // The first loud step ends once the newest mel frame starts in the loud stretch, within two steps of
            // its start; the phrase is placed at the end of the step after it, which decided (at 48 kHz).
            const qint64 after = qint64(*heard.phraseEnd) - qint64(origin) - loudFrom[i];
            constexpr qint64 step = WakeFrontEnd::stepSamples * 3;
            QVERIFY2(after >= step && after < 3 * step, qPrintable(QString::number(after)));
        }
        QVERIFY(log.contains(QStringLiteral("[ZorvikAudio][wake] listening with the classifier for \"nova\"")));
    }

    // What the classifier does not serve goes to the spotter: a request that transcribes, a name without a
    // classifier, models that cannot run; the log says once per name why the spotter listens.
    void theSpotterServesTheRest()
    {
        Log::Capture log;
        auto spotter = std::make_shared<FakeRecognizer>();
        auto classifiers = std::make_shared<WakeClassifiers>(
            WakeClassifiers::Setup {fakeModels, {}, loudnessClassifier(QStringLiteral("nova")), QString(), nullptr});
        {
            EmbeddingWakeRecognizer recognizer(spotter, classifiers, std::make_unique<FakeSpeechEmbedder>());
            RecognitionOptions dictation;
            dictation.contextualStrings = {QStringLiteral("Nova")};
            Outcome first;
            recognizer.recognitionTask(std::make_shared<RecognitionRequest>(dictation), first.handler());
            QCOMPARE(spotter->taskCount(), 1);

            Outcome second;
            recognizer.recognitionTask(wakeRequest(QStringLiteral("Atlas")), second.handler());
            recognizer.recognitionTask(wakeRequest(QStringLiteral("Atlas")), second.handler());
            QCOMPARE(spotter->taskCount(), 3);
            QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikAudio][wake]")),
                QStringList {QStringLiteral("[ZorvikAudio][wake] falls back to the pocketsphinx spotter: no name can "
                                            "be learned on this machine")});
        }
        log.clear();
        auto models = std::make_unique<FakeSpeechEmbedder>();
        models->setUnavailable(QStringLiteral("the speech models were not built"));
        EmbeddingWakeRecognizer recognizer(spotter, classifiers, std::move(models));
        Outcome outcome;
        auto request = wakeRequest(QStringLiteral("Nova"));
        request->append(AudioBuffer({16000, 1}, std::vector<float>(1600, 0.0f)));
        recognizer.recognitionTask(request, outcome.handler());
        QTRY_COMPARE(spotter->taskCount(), 4);
        // The spotter takes the audio that waited, too.
        QCOMPARE(spotter->lastTask()->request(), request);
        spotter->sendPartial(QStringLiteral("Hey Nova"), 42);
        QTRY_COMPARE(outcome.partials.size(), std::size_t(1));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikAudio][wake]")),
            QStringList {QStringLiteral(
                "[ZorvikAudio][wake] falls back to the pocketsphinx spotter: the speech models were not built")});
    }

    // Models that fail while listening end the recognition with an error, and later requests go to the spotter.
    void failingModelsHandTheNameToTheSpotter()
    {
        Log::Capture log;
        auto spotter = std::make_shared<FakeRecognizer>();
        auto classifiers = std::make_shared<WakeClassifiers>(
            WakeClassifiers::Setup {fakeModels, {}, loudnessClassifier(QStringLiteral("nova")), QString(), nullptr});
        auto models = std::make_unique<FakeSpeechEmbedder>();
        models->failFromCall(5);
        EmbeddingWakeRecognizer recognizer(spotter, classifiers, std::move(models));
        auto request = wakeRequest(QStringLiteral("Nova"));
        Outcome outcome;
        auto task = recognizer.recognitionTask(request, outcome.handler());
        request->append(AudioBuffer({16000, 1}, std::vector<float>(16000, 0.3f)));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.finished(), 10000);
        QVERIFY(outcome.error);
        QCOMPARE(spotter->taskCount(), 0);

        Outcome next;
        recognizer.recognitionTask(wakeRequest(QStringLiteral("Nova")), next.handler());
        QCOMPARE(spotter->taskCount(), 1);
        QVERIFY(log.contains(
            QStringLiteral("[ZorvikAudio][wake] falls back to the pocketsphinx spotter: the speech models failed")));
    }
};

QTEST_GUILESS_MAIN(WakeListeningTests)
#include "WakeListeningTests.moc"
