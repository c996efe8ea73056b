// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/recognition/linux/SphinxRecognizer.h"

#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/recognition/linux/SphinxDecoders.h"
#include "ZorvikAudio/wake/linux/SphinxWakeSpotter.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/SerialQueue.h"

#include <QHash>
#include <QSet>

#include <pocketsphinx.h>

#include <atomic>
#include <cmath>

namespace {

// Decodes speech on one serial queue and sends results out on a second. A task first posts begin,
// which borrows a decoder, or a phrase spotter for phrase-only requests, from the engine. The
// request's ready handler then posts drain, which takes the waiting buffers, mixes them to mono,
// resamples them to this rate and feeds them in. The end of the audio or a cancel gives the
// borrowed object back. Decoding state stays on the decode queue and needs no lock, while the
// cancelled flag is atomic because other threads use it.
constexpr double decoderRate = 16000;
// Partial text is asked of the decoder after every this many new samples (0.2 s): often enough for a caption,
// rarely enough that tracing back the best path stays a small share of the work.
constexpr std::size_t partialEvery = 3200;

} // namespace

// The decoders and the queues they run on. Closures queued here hold it by plain pointer: the decode queue is
// drained before anything else of the engine goes.
class SphinxRecognizer::Engine {
public:
    // Members are initialised in the order they are declared, and `decoders` comes first, so it
    // copies both parameters before they are moved from.
    Engine(SphinxModel model, QString espeakProgram)
        : decoders(model, espeakProgram)
        , model(std::move(model))
        , espeakProgram(std::move(espeakProgram))
    {
    }

    // A phrase spotter, kept for reuse: its decoders stay adapted to the microphone.
    std::unique_ptr<SphinxWakeSpotter> acquireSpotter()
    {
        if (idleSpotters.empty())
            return std::make_unique<SphinxWakeSpotter>(model, espeakProgram);
        auto spotter = std::move(idleSpotters.back());
        idleSpotters.pop_back();
        return spotter;
    }
    void releaseSpotter(std::unique_ptr<SphinxWakeSpotter> spotter)
    {
        if (spotter)
            idleSpotters.push_back(std::move(spotter));
    }

    ~Engine()
    {
        // Work already queued runs first; whatever arrives later finds the engine closed.
        decode.sync([this] { closed = true; });
    }

    SphinxDecoders decoders; // decode queue only
    const SphinxModel model;
    const QString espeakProgram;
    std::vector<std::unique_ptr<SphinxWakeSpotter>> idleSpotters; // decode queue only
    bool closed = false; // decode queue only
    // Declared last: destroyed first, running what is queued while the rest is intact.
    SerialQueue results {QStringLiteral("com.zorvik.speech.results")};
    // Declared after `results` so that it is destroyed before it: a step still running here may
    // post a result there.
    SerialQueue decode {QStringLiteral("com.zorvik.speech.decode")};
};

// One recognition, from start to final result, error or cancel. It holds the engine weakly, so a
// task kept by its caller does not keep the engine alive, whereas queued closures hold the task
// strongly until they have run.
class SphinxRecognizer::Task final : public RecognitionTask, public std::enable_shared_from_this<Task> {
public:
    Task(std::weak_ptr<Engine> engine, std::shared_ptr<RecognitionRequest> request, ResultHandler handler)
        : engine(std::move(engine))
        , request(std::move(request))
        , handler(std::move(handler))
    {
    }

    void start()
    {
        // Queued before the handler is set, so that begin runs ahead of the first drain, which
        // returns without taking audio while there is no decoder or spotter.
        post([](Task& task, Engine& engine) { task.begin(engine); });
        // The task owns the request and the request stores this handler, so a strong pointer here
        // would form a cycle that keeps both alive.
        std::weak_ptr<Task> weak = weak_from_this();
        request->setReadyHandler([weak] {
            if (auto task = weak.lock())
                task->post([](Task& t, Engine& engine) { t.drain(engine); });
        });
    }

    void cancel() override
    {
        // Only the first call acts. Results still waiting in the results queue are dropped by the
        // check in deliver, and the decoder is given back on the decode queue.
        if (cancelled.exchange(true))
            return;
        request->setReadyHandler({});
        post([](Task& task, Engine& engine) { task.stop(engine); });
    }

private:
    // Steps are lambdas without captures, which convert to a plain function pointer. Nothing
    // happens once the engine is gone, and a step that runs after the engine has closed is
    // skipped.
    void post(void (*step)(Task&, Engine&))
    {
        auto owner = engine.lock();
        if (!owner)
            return;
        Engine* raw = owner.get();
        raw->decode.async([self = shared_from_this(), raw, step] {
            if (!raw->closed)
                step(*self, *raw);
        });
    }

    void deliver(Engine& engine, std::optional<RecognitionResult> result, std::optional<RecognitionError> error)
    {
        engine.results.async([self = shared_from_this(), result = std::move(result), error = std::move(error)] {
            // Tested when the closure runs rather than when it is queued, so a cancel made in
            // between still suppresses the result.
            if (!self->cancelled)
                self->handler(result, error);
        });
    }

    void begin(Engine& engine)
    {
        if (cancelled || done)
            return;
        if (request->options().listensForPhrasesOnly) {
            spotter = engine.acquireSpotter();
            if (!spotter->listenFor(request->options().contextualStrings)) {
                engine.releaseSpotter(std::move(spotter));
                done = true;
                deliver(
                    engine, std::nullopt, RecognitionError {1, QStringLiteral("the phrases cannot be listened for")});
                return;
            }
            spotter->restart();
            return;
        }
        decoder = engine.decoders.acquire();
        if (!decoder) {
            done = true;
            deliver(engine, std::nullopt, RecognitionError {1, QStringLiteral("the speech model could not be loaded")});
            return;
        }
        const QStringList& phrases = request->options().contextualStrings;
        // teach must run first, because its result tells spellings which words take the phrases'
        // form. Both come before the utterance starts, as adding words can rebuild the decoder's
        // search.
        spelling = SphinxDecoders::spellings(phrases, engine.decoders.teach(decoder, phrases));
        if (ps_start_utt(decoder) < 0) {
            // Clearing the member while releasing keeps later steps from using a decoder that
            // another task may have borrowed.
            engine.decoders.release(std::exchange(decoder, nullptr));
            done = true;
            deliver(engine, std::nullopt, RecognitionError {2, QStringLiteral("the recognizer could not start")});
        }
    }

    // Feeds everything that has arrived, then reports heard phrases, finishes, or offers partial
    // text. One drain may serve several appends, and the drains posted for the others then find
    // nothing to take.
    void drain(Engine& engine)
    {
        if (done || (!decoder && !spotter))
            return;
        RecognitionRequest::Pending pending = request->take();
        for (const AudioBuffer& buffer : pending.buffers)
            feed(buffer);
        if (spotter) {
            // The exchange empties the list so that no phrase is sent twice, and phrases go out
            // before the final result below.
            for (RecognitionResult& heard : std::exchange(spotted, {}))
                deliver(engine, std::move(heard), std::nullopt);
            if (pending.ended) {
                spotter->finish();
                engine.releaseSpotter(std::move(spotter));
                done = true;
                // The final text repeats the last phrase heard, or is empty when there was none.
                deliver(engine, RecognitionResult {lastText, true, std::nullopt}, std::nullopt);
            }
            return;
        }
        if (pending.ended) {
            if (resampler) {
                std::vector<float> tail;
                resampler->finish(tail);
                // The resampler's remaining output has to reach the decoder before ps_end_utt
                // closes the utterance.
                process(tail);
            }
            ps_end_utt(decoder);
            // Read before the release, since the hypothesis belongs to the decoder and the next
            // utterance would replace it.
            const QString text = formatted(ps_get_hyp(decoder, nullptr));
            engine.decoders.release(std::exchange(decoder, nullptr));
            done = true;
            deliver(engine, RecognitionResult {text, true, std::nullopt}, std::nullopt);
            return;
        }
        if (!request->options().shouldReportPartialResults || samplesSincePartial < partialEvery)
            return;
        // Reset to zero rather than reduced by one interval: a batch of 8000 samples leads to one
        // partial, not two.
        samplesSincePartial = 0;
        const QString text = formatted(ps_get_hyp(decoder, nullptr));
        if (!text.isEmpty() && text != lastText) {
            lastText = text;
            deliver(engine, RecognitionResult {text, false, std::nullopt}, std::nullopt);
        }
    }

    // Ends the work without reading a text. The utterance is still closed, because a decoder must
    // be between utterances when it is given back.
    void stop(Engine& engine)
    {
        if (done)
            return;
        done = true;
        if (spotter) {
            spotter->finish();
            engine.releaseSpotter(std::move(spotter));
        }
        if (decoder) {
            ps_end_utt(decoder);
            engine.decoders.release(std::exchange(decoder, nullptr));
        }
    }

    void feed(const AudioBuffer& buffer)
    {
        if (!buffer.format().isUsable() || buffer.frameLength() == 0)
            return;
        // A change of format in mid-request needs a new resampler. The counts saved with it let
        // requestFrame apply the new rate only to samples that follow the change.
        if (!resampler || !(buffer.format() == format)) {
            format = buffer.format();
            resampler = std::make_unique<Resampler>(format.sampleRate, decoderRate);
            formatSince = {processed, taken};
        }
        // Counted before the validity check, so that frames which cannot be converted still
        // advance the position within the request.
        taken += buffer.frameLength();
        if (!resampler->isValid())
            return;
        const std::vector<float> mono = buffer.mixedToMono();
        std::vector<float> converted;
        // Reserves the expected output with 16 to spare: 4800 samples at 48000 Hz become 1600, so
        // there is room for 1616.
        converted.reserve(std::size_t(double(mono.size()) * decoderRate / format.sampleRate) + 16);
        resampler->process(mono.data(), mono.size(), converted);
        process(converted);
    }

    // The request's frame (in the microphone's own rate) that a decoded sample stands for.
    quint64 requestFrame(std::size_t sample) const
    {
        // If a 48000 Hz format began at sample 16000 and frame 44100, sample 17600 lies 1600
        // further on and gives 44100 + 4800 = 48900. A sample from before the change counts as the
        // format's first.
        const std::size_t since = sample > formatSince.samples ? sample - formatSince.samples : 0;
        return formatSince.frames + quint64(std::llround(double(since) * format.sampleRate / decoderRate));
    }

    void process(const std::vector<float>& samples)
    {
        if (samples.empty())
            return;
        pcm.resize(samples.size());
        // Clamping keeps the scaled value within 16 bits: 1.0 becomes 32767, -1.0 becomes -32767,
        // and a peak of 1.5 is cut to 1.0 instead of overflowing.
        for (std::size_t i = 0; i < samples.size(); ++i)
            pcm[i] = int16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        if (spotter) {
            const auto heard = spotter->feed(pcm.data(), pcm.size());
            processed += pcm.size();
            if (heard) {
                lastText = *heard;
                // The phrase's end goes from the spotter's samples to the request's frames and
                // then to the microphone's stream. The position stays empty when the buffers
                // carried none.
                spotted.push_back({*heard, false, request->streamPosition(requestFrame(spotter->phraseEnd()))});
            }
            return;
        }
        // The two FALSE arguments let the search run now and mark the data as part of an utterance
        // that later calls continue.
        ps_process_raw(decoder, pcm.data(), pcm.size(), FALSE, FALSE);
        samplesSincePartial += pcm.size();
    }

    QString formatted(const char* hypothesis) const
    {
        // The decoder returns null while it has no hypothesis.
        if (!hypothesis)
            return {};
        QStringList words = QString::fromUtf8(hypothesis).split(u' ', Qt::SkipEmptyParts);
        // With github mapped to GitHub, "open github" becomes "open GitHub"; words without an
        // entry pass through unchanged.
        for (QString& word : words)
            word = spelling.value(word, word);
        return words.join(u' ');
    }

    std::weak_ptr<Engine> engine;
    std::shared_ptr<RecognitionRequest> request;
    ResultHandler handler;
    std::atomic<bool> cancelled {false};

    // Decode queue only.
    ps_decoder_t* decoder = nullptr;
    // Set instead of `decoder` when the request listens only for its phrases.
    std::unique_ptr<SphinxWakeSpotter> spotter;
    // Phrases heard while a batch is fed, held until drain delivers them.
    std::vector<RecognitionResult> spotted;
    bool done = false;
    std::unique_ptr<Resampler> resampler;
    AudioFormat format;
    // Frames taken from the request, samples handed to the spotter, and both counts when the current format began.
    quint64 taken = 0;
    std::size_t processed = 0;
    struct {
        std::size_t samples = 0;
        quint64 frames = 0;
    } formatSince;
    std::vector<int16> pcm;
    std::size_t samplesSincePartial = 0;
    // The last partial text sent, which stops repeats, or the last phrase heard, which the final
    // result uses.
    QString lastText;
    QHash<QString, QString> spelling;
};

SphinxRecognizer::SphinxRecognizer(std::optional<SphinxModel> model, QString espeakProgram)
{
    if (model) {
        locale = model->localeIdentifier;
        // Looked up once, so isAvailable keeps giving this answer even if the model files change
        // later.
        installed = model->isInstalled();
    }
    // Without a model the engine still answers requests, each with an error.
    engine = std::shared_ptr<Engine>(
        new Engine(model.value_or(SphinxModel {}), std::move(espeakProgram)), [](Engine* doomed) {
            // Never inside one of its own queues.
            if (Main::isMainThread())
                delete doomed;
            else
                Main::post([doomed] { delete doomed; });
        });
}

SphinxRecognizer::~SphinxRecognizer() = default;

bool SphinxRecognizer::isAvailable() const
{
    return installed;
}

bool SphinxRecognizer::supportsOnDeviceRecognition() const
{
    return installed;
}

QString SphinxRecognizer::localeIdentifier() const
{
    return locale;
}

// The caller has to keep the returned task: the ready handler holds it weakly, so audio arriving
// after the last reference is gone is not decoded.
std::shared_ptr<RecognitionTask> SphinxRecognizer::recognitionTask(
    std::shared_ptr<RecognitionRequest> request, ResultHandler handler)
{
    auto task = std::make_shared<Task>(engine, std::move(request), std::move(handler));
    // Kept out of the constructor because it needs shared_from_this, which works only once
    // make_shared has returned.
    task->start();
    return task;
}
