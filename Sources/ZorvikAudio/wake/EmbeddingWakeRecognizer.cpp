// SPDX-License-Identifier: Apache-2.0
#include "ZorvikAudio/wake/EmbeddingWakeRecognizer.h"

#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/wake/WakeDecision.h"
#include "ZorvikAudio/wake/WakeFrontEnd.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/SerialQueue.h"
#include "ZorvikKit/Text.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr double frontEndRate = WakeFrontEnd::sampleRate;
// Microphone samples are ±1; the front end takes them at the scale of 16-bit audio.
constexpr float toSixteenBit = 32768.0f;

} // namespace

// The front end, the stream it has heard and the queues. Closures queued here hold it by plain pointer: the decode
// queue is drained before anything else of the engine goes.
class EmbeddingWakeRecognizer::Engine {
public:
    Engine(std::unique_ptr<SpeechEmbedder> embedder, const WakeRecipe& recipe)
        : embedder(std::move(embedder))
        , front(*this->embedder)
        , decision(recipe.threshold, recipe.consecutiveSteps, recipe.deafSteps)
        , recipe(recipe)
    {
    }
    ~Engine()
    {
        decode.sync([this] { closed = true; });
    }

    // A new stream: no history, no run, nothing resampled.
    void restart()
    {
        front.reset();
        decision.reset();
        resampler.reset();
        fed = 0;
        expected.reset();
    }

    const std::unique_ptr<SpeechEmbedder> embedder;
    // Decode queue only.
    WakeFrontEnd front;
    WakeDecision decision;
    const WakeRecipe recipe;
    std::unique_ptr<Resampler> resampler;
    AudioFormat format;
    quint64 fed = 0; // 16 kHz samples given to the front end since the stream began
    std::optional<quint64> expected; // the stream position that continues what was heard
    quint64 listener = 0; // the task whose audio the stream is
    std::shared_ptr<const WakeClassifier> scoring; // the classifier the decision's deaf time belongs to
    bool closed = false;
    // Set on the decode queue when the models failed; read by any thread.
    std::atomic<bool> broken {false};
    std::atomic<quint64> tasks {0};

    // Logs which detector listens for the name, when that changed since it was last said for the name.
    void tell(const QString& name, const QString& line)
    {
        {
            std::lock_guard guard(toldLock);
            if (told.value(name) == line)
                return;
            told.insert(name, line);
        }
        Log::write(QStringLiteral("[ZorvikAudio][wake] ") + line);
    }
    std::mutex toldLock;
    QHash<QString, QString> told;

    // Declared last: destroyed first, running what is queued while the rest is intact.
    SerialQueue results {QStringLiteral("com.zorvik.wake.results")};
    SerialQueue decode {QStringLiteral("com.zorvik.wake.decode")};
};

class EmbeddingWakeRecognizer::Task final : public RecognitionTask, public std::enable_shared_from_this<Task> {
public:
    Task(const std::shared_ptr<Engine>& engine, std::shared_ptr<Recognizer> spotter,
        std::shared_ptr<RecognitionRequest> request, ResultHandler handler,
        std::shared_ptr<const WakeClassifier> classifier, QString name)
        : engine(engine)
        , number(++engine->tasks)
        , spotter(std::move(spotter))
        , request(std::move(request))
        , handler(std::move(handler))
        , classifier(std::move(classifier))
        , name(std::move(name))
    {
    }

    void start()
    {
        post([](Task& task, Engine& engine) { task.begin(engine); });
        std::weak_ptr<Task> weak = weak_from_this();
        request->setReadyHandler([weak] {
            if (auto task = weak.lock())
                task->post([](Task& t, Engine& engine) { t.drain(engine); });
        });
    }

    void cancel() override
    {
        std::shared_ptr<RecognitionTask> handedOn;
        {
            std::lock_guard guard(lock);
            if (cancelled)
                return;
            cancelled = true;
            handedOn = inner;
        }
        if (handedOn) {
            handedOn->cancel(); // it owns the request's ready handler now
            return;
        }
        request->setReadyHandler({});
        post([](Task& task, Engine&) { task.done = true; });
    }

private:
    void post(void (*step)(Task&, Engine&))
    {
        auto owned = engine.lock();
        if (!owned)
            return;
        Engine* raw = owned.get();
        raw->decode.async([self = shared_from_this(), raw, step] {
            if (!raw->closed)
                step(*self, *raw);
        });
    }

    bool isCancelled()
    {
        std::lock_guard guard(lock);
        return cancelled;
    }

    void deliver(Engine& engine, std::optional<RecognitionResult> result, std::optional<RecognitionError> error)
    {
        engine.results.async([self = shared_from_this(), result = std::move(result), error = std::move(error)] {
            if (!self->isCancelled())
                self->handler(result, error);
        });
    }

    // Decode queue: the models are tried here, off the caller's thread; without them the spotter listens.
    void begin(Engine& engine)
    {
        if (done || isCancelled())
            return;
        if (!engine.embedder->isAvailable() || engine.broken) {
            const QString reason
                = engine.broken ? QStringLiteral("the speech models failed") : engine.embedder->unavailableReason();
            engine.tell(name, QStringLiteral("falls back to the pocketsphinx spotter: ") + reason);
            handOn();
            return;
        }
        engine.tell(name, QStringLiteral("listening with the classifier for \"%1\"").arg(name));
        phrase = QStringLiteral("Hey ") + request->options().contextualStrings.value(0);
        listening = true;
    }

    // The spotter takes the request over, the audio that waits in it too.
    void handOn()
    {
        done = true;
        auto handedOn = spotter->recognitionTask(request, handler);
        {
            std::lock_guard guard(lock);
            if (!cancelled) {
                inner = handedOn;
                return;
            }
        }
        handedOn->cancel();
    }

    void drain(Engine& engine)
    {
        if (done || !listening)
            return;
        RecognitionRequest::Pending pending = request->take();
        for (const AudioBuffer& buffer : pending.buffers) {
            if (!feed(engine, buffer)) {
                engine.broken = true;
                engine.restart();
                done = true;
                Log::write(QStringLiteral("[ZorvikAudio][wake] the wake phrase's speech models failed"));
                deliver(engine, std::nullopt, RecognitionError {3, QStringLiteral("the speech models failed")});
                return;
            }
        }
        engine.expected = request->streamPosition(taken);
        if (pending.ended) {
            done = true;
            deliver(engine, RecognitionResult {lastText, true, std::nullopt}, std::nullopt);
        }
    }

    // Takes the stream over for this request: where its audio continues what the front end heard, the history
    // and the deaf time stay.
    void own(Engine& engine, const AudioBuffer& first)
    {
        const std::optional<quint64> at = request->streamPosition(taken);
        const bool continues
            = engine.listener && at && engine.expected == at && engine.resampler && first.format() == engine.format;
        if (!continues)
            engine.restart();
        if (engine.scoring != classifier)
            engine.decision.reset();
        engine.decision.restartRun();
        engine.listener = number;
        engine.scoring = classifier;
        formatSince = {engine.fed, taken};
    }

    bool feed(Engine& engine, const AudioBuffer& buffer)
    {
        if (!buffer.format().isUsable() || buffer.frameLength() == 0)
            return true;
        if (engine.listener != number)
            own(engine, buffer);
        if (!engine.resampler || !(buffer.format() == engine.format)) {
            engine.format = buffer.format();
            engine.resampler = std::make_unique<Resampler>(engine.format.sampleRate, frontEndRate);
            formatSince = {engine.fed, taken};
        }
        taken += buffer.frameLength();
        if (!engine.resampler->isValid())
            return true;
        const std::vector<float> mono = buffer.mixedToMono();
        converted.clear();
        engine.resampler->process(mono.data(), mono.size(), converted);
        for (float& sample : converted)
            sample = std::clamp(sample * toSixteenBit, -32768.0f, 32767.0f);
        engine.fed += converted.size();
        return engine.front.feed(converted.data(), converted.size(), [&] { scoreStep(engine); });
    }

    void scoreStep(Engine& engine)
    {
        if (!engine.decision.step(classifier->score(engine.front.window())))
            return;
        // The turn starts here. The classifier scores high from a step before the phrase's end to three after
        // it, so the first step that fired may still hold the name's last sound, which the turn would take for
        // speech and count its silence from; the step that decided is at or just after the end.
        const quint64 end = quint64(engine.front.steps()) * WakeFrontEnd::stepSamples;
        lastText = phrase;
        deliver(engine, RecognitionResult {phrase, false, request->streamPosition(requestFrame(engine, end))},
            std::nullopt);
    }

    // The request's frame (in the microphone's own rate) that a sample given to the front end stands for.
    quint64 requestFrame(const Engine& engine, quint64 sample) const
    {
        const quint64 since = sample > formatSince.samples ? sample - formatSince.samples : 0;
        return formatSince.frames + quint64(std::llround(double(since) * engine.format.sampleRate / frontEndRate));
    }

    std::weak_ptr<Engine> engine;
    const quint64 number; // which task this is, of the engine's
    std::shared_ptr<Recognizer> spotter;
    std::shared_ptr<RecognitionRequest> request;
    ResultHandler handler;
    std::shared_ptr<const WakeClassifier> classifier;
    QString name;

    std::mutex lock;
    bool cancelled = false;
    std::shared_ptr<RecognitionTask> inner; // the spotter's task, once handed on

    // Decode queue only.
    bool done = false;
    bool listening = false;
    QString phrase;
    QString lastText;
    quint64 taken = 0; // frames taken from the request
    struct {
        quint64 samples = 0;
        quint64 frames = 0;
    } formatSince; // where the current format began: front-end samples and request frames
    std::vector<float> converted;
};

EmbeddingWakeRecognizer::EmbeddingWakeRecognizer(std::shared_ptr<Recognizer> spotter,
    std::shared_ptr<WakeClassifiers> classifiers, std::unique_ptr<SpeechEmbedder> embedder, const WakeRecipe& recipe)
    : spotter(std::move(spotter))
    , classifiers(std::move(classifiers))
{
    engine = std::shared_ptr<Engine>(new Engine(std::move(embedder), recipe), [](Engine* doomed) {
        // Never inside one of its own queues.
        if (Main::isMainThread())
            delete doomed;
        else
            Main::post([doomed] { delete doomed; });
    });
}

EmbeddingWakeRecognizer::~EmbeddingWakeRecognizer() = default;

bool EmbeddingWakeRecognizer::isAvailable() const
{
    return spotter->isAvailable();
}

bool EmbeddingWakeRecognizer::supportsOnDeviceRecognition() const
{
    return spotter->supportsOnDeviceRecognition();
}

QString EmbeddingWakeRecognizer::localeIdentifier() const
{
    return spotter->localeIdentifier();
}

std::shared_ptr<RecognitionTask> EmbeddingWakeRecognizer::recognitionTask(
    std::shared_ptr<RecognitionRequest> request, ResultHandler handler)
{
    const RecognitionOptions& options = request->options();
    if (!options.listensForPhrasesOnly || options.contextualStrings.isEmpty())
        return spotter->recognitionTask(std::move(request), std::move(handler));
    const QString name = Text::lowercased(options.contextualStrings.front());
    QString why;
    auto classifier = engine->broken ? nullptr : classifiers->classifierFor(name, &why);
    if (!classifier) {
        engine->tell(name,
            QStringLiteral("falls back to the pocketsphinx spotter: ")
                + (engine->broken ? QStringLiteral("the speech models failed") : why));
        return spotter->recognitionTask(std::move(request), std::move(handler));
    }
    auto task
        = std::make_shared<Task>(engine, spotter, std::move(request), std::move(handler), std::move(classifier), name);
    task->start();
    return task;
}
