// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/linux/SpeechdSystemVoice.h"

#include "ZorvikKit/Log.h"

#include <QTextToSpeech>
#include <QTimer>

#include <algorithm>
#include <limits>

// Says texts one at a time through a Qt speech engine that lives on the voice's own thread.
// speak() appends a text and queues sayNext(), which hands the front text to the engine; the
// engine's Ready report, or one of two watchdog timers, then lets the next one through. The
// waiting list and the two flags are shared with callers on other threads and need the lock, while
// the engine and timers are touched on the voice thread alone. stop() resets the shared part at
// once and silences the engine in a queued job.
struct SpeechdSystemVoice::State {
    mutable std::mutex lock;
    std::deque<QString> waiting;
    // A text was handed to the engine and has not ended yet.
    bool saying = false;
    // ... and the engine has not yet been seen speaking it, so an end it reports belongs to an earlier text.
    bool awaitingStart = false;
    // Voice thread only.
    QTextToSpeech* engine = nullptr;
    bool broken = false;
    QTimer* startWatch = nullptr;
    QTimer* endWatch = nullptr;
};

namespace {

// Far longer than any voice takes to say a text, so that an engine that never reports the end of one (its
// server died mid-text) cannot leave the voice speaking for ever.
int longestSaying(const QString& text)
{
    // Allows 150 ms a character but at least 15 s: 50 characters get 15000 ms and 1000 get 150000
    // ms. The upper cap keeps the result within the int a QTimer takes.
    return int(std::min<qint64>(std::max<qint64>(15000, text.size() * 150LL), std::numeric_limits<int>::max()));
}

} // namespace

SpeechdSystemVoice::SpeechdSystemVoice(QLocale userLocale, int startTimeoutMs)
    : startTimeoutMs(startTimeoutMs)
    , state(std::make_shared<State>())
{
    // The engine and its timers must be created on the thread that will use them. The constructor
    // does not wait for this, so speak() may be called before the engine exists.
    queue.async([this, userLocale] { build(userLocale); });
}

SpeechdSystemVoice::~SpeechdSystemVoice()
{
    // Waits for the voice thread, since the queued jobs and the engine's handlers use this object.
    queue.sync([this] {
        if (state->engine)
            state->engine->stop(QTextToSpeech::BoundaryHint::Immediate);
    });
}

// Tries language and territory, then language alone, then US English, then any English. A de_AT
// user offered en_US and de_DE gets de_DE; a French user offered en_GB and en_US gets en_US.
std::optional<QLocale> SpeechdSystemVoice::chooseLocale(const QLocale& user, const QList<QLocale>& available)
{
    for (const QLocale& locale : available)
        if (locale.language() == user.language() && locale.territory() == user.territory())
            return locale;
    // The C locale names no real language, so it goes on to the English choices instead of
    // matching here.
    for (const QLocale& locale : available)
        if (locale.language() == user.language() && user.language() != QLocale::C)
            return locale;
    for (const QLocale& locale : available)
        if (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates)
            return locale;
    for (const QLocale& locale : available)
        if (locale.language() == QLocale::English)
            return locale;
    return std::nullopt;
}

void SpeechdSystemVoice::build(const QLocale& userLocale)
{
    auto* engine = new QTextToSpeech(QStringLiteral("speechd"), queue.context());
    state->engine = engine;
    if (engine->state() == QTextToSpeech::Error) {
        // The timers are not created on this path, so stop() has to test this flag before touching
        // them. sayNext() discards what is waiting when it is set.
        state->broken = true;
        Log::write(QStringLiteral("[ZorvikAudio] system voice unavailable: ") + Log::escaped(engine->errorString()));
        return;
    }
    if (const auto locale = chooseLocale(userLocale, engine->availableLocales()))
        engine->setLocale(*locale);

    state->startWatch = new QTimer(engine);
    state->startWatch->setSingleShot(true);
    state->startWatch->setInterval(startTimeoutMs);
    QObject::connect(state->startWatch, &QTimer::timeout, engine, [this] {
        {
            std::lock_guard guard(state->lock);
            // The timer can fire although the text has started or was stopped, for example when
            // say() reports Speaking before the timer is even started; the flag decides.
            if (!state->awaitingStart)
                return;
            // Cleared before the engine is stopped, so a Ready caused by that stop is not taken
            // for the end of a text and does not start the next one a second time.
            state->saying = false;
            state->awaitingStart = false;
        }
        Log::write(QStringLiteral("[ZorvikAudio] system voice did not start speaking; text dropped"));
        state->engine->stop(QTextToSpeech::BoundaryHint::Immediate);
        sayNext();
    });
    state->endWatch = new QTimer(engine);
    state->endWatch->setSingleShot(true);
    QObject::connect(state->endWatch, &QTimer::timeout, engine, [this] {
        {
            std::lock_guard guard(state->lock);
            if (!state->saying)
                return;
            state->saying = false;
            state->awaitingStart = false;
        }
        Log::write(QStringLiteral("[ZorvikAudio] system voice never finished a text; moving on"));
        state->engine->stop(QTextToSpeech::BoundaryHint::Immediate);
        sayNext();
    });
    QObject::connect(engine, &QTextToSpeech::stateChanged, engine, [this](QTextToSpeech::State now) {
        if (now == QTextToSpeech::Speaking) {
            std::lock_guard guard(state->lock);
            // After stop() a late Speaking report belongs to no current text and leaves the flags
            // alone.
            if (state->saying)
                state->awaitingStart = false;
            state->startWatch->stop();
            return;
        }
        if (now == QTextToSpeech::Error) {
            {
                std::lock_guard guard(state->lock);
                // An engine error drops all waiting texts, but broken stays unset, so a later
                // speak() tries the engine again.
                state->waiting.clear();
                state->saying = false;
                state->awaitingStart = false;
            }
            state->startWatch->stop();
            state->endWatch->stop();
            Log::write(
                QStringLiteral("[ZorvikAudio] system voice failed: ") + Log::escaped(state->engine->errorString()));
            return;
        }
        if (now == QTextToSpeech::Ready) {
            {
                std::lock_guard guard(state->lock);
                // When speak() closely follows stop(), the Ready of the stopped text can arrive
                // after the new one was handed over. Until Speaking has been seen for the new
                // text, such a Ready is ignored.
                if (!state->saying || state->awaitingStart)
                    return;
                state->saying = false;
            }
            state->endWatch->stop();
            sayNext();
        }
    });
    // Picks up texts that arrived during the build; the jobs their speak() calls queued then find
    // saying set, or nothing waiting, and return.
    sayNext();
}

void SpeechdSystemVoice::sayNext()
{
    QString text;
    {
        std::lock_guard guard(state->lock);
        // Makes extra calls harmless: a text being said is not interrupted, and its end calls this
        // again.
        if (state->saying || state->waiting.empty())
            return;
        if (state->broken) {
            state->waiting.clear();
            return;
        }
        text = state->waiting.front();
        state->waiting.pop_front();
        state->saying = true;
        state->awaitingStart = true;
    }
    // Called with the lock released, because the engine may change state inside say() and the
    // handler takes the same lock.
    state->engine->say(text);
    state->startWatch->start();
    state->endWatch->start(longestSaying(text));
}

void SpeechdSystemVoice::speak(const QString& text)
{
    if (text.isEmpty())
        return;
    {
        std::lock_guard guard(state->lock);
        // Appended on the caller's thread, so isSpeaking() is true as soon as speak() returns.
        state->waiting.push_back(text);
    }
    queue.async([this] {
        if (state->engine)
            sayNext();
    });
}

void SpeechdSystemVoice::stop()
{
    {
        // Reset here rather than in the queued job, so isSpeaking() turns false at once and a
        // sayNext() still queued finds nothing to say.
        std::lock_guard guard(state->lock);
        state->waiting.clear();
        state->saying = false;
        state->awaitingStart = false;
    }
    queue.async([this] {
        if (!state->engine || state->broken)
            return;
        state->startWatch->stop();
        state->endWatch->stop();
        state->engine->stop(QTextToSpeech::BoundaryHint::Immediate);
    });
}

bool SpeechdSystemVoice::isSpeaking() const
{
    std::lock_guard guard(state->lock);
    return state->saying || !state->waiting.empty();
}
