// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeAudioInput.h"

#include <stdexcept>

// Plays a microphone engine from state the test scripts, all of it under one mutex. Calls such as
// `prepare`, `start` and `stop` go into a log in order, and `deliver` reaches the tap only while
// the engine runs. Tap and configuration handler are copied under the lock and called without it,
// so they can call back into this object. The clock is held by reference and must outlive it.
FakeAudioInput::FakeAudioInput(Clock& clock)
    : clock(clock)
{
}

void FakeAudioInput::setFormat(AudioFormat value)
{
    std::lock_guard guard(lock);
    format = value;
}

void FakeAudioInput::failStarts(int count, const QString& description)
{
    std::lock_guard guard(lock);
    failingStarts = count;
    failure = description;
}

void FakeAudioInput::setTapRaises(bool raises, const QString& reason)
{
    std::lock_guard guard(lock);
    tapRaises = raises;
    tapReason = reason;
}

bool FakeAudioInput::deliver(const AudioBuffer& buffer)
{
    Tap copy;
    {
        std::lock_guard guard(lock);
        if (!running)
            return false;
        copy = tap;
    }
    if (!copy)
        return false;
    copy(buffer);
    return true;
}

void FakeAudioInput::changeConfiguration()
{
    std::function<void()> handler;
    {
        std::lock_guard guard(lock);
        handler = configurationHandler;
    }
    if (handler)
        handler();
}

QStringList FakeAudioInput::calls() const
{
    std::lock_guard guard(lock);
    return log;
}

void FakeAudioInput::clearCalls()
{
    std::lock_guard guard(lock);
    log.clear();
}

int FakeAudioInput::startAttempts() const
{
    std::lock_guard guard(lock);
    // Failed starts count too.
    return int(starts.size());
}

std::vector<Clock::TimePoint> FakeAudioInput::startTimes() const
{
    std::lock_guard guard(lock);
    return starts;
}

bool FakeAudioInput::hasTap() const
{
    std::lock_guard guard(lock);
    return bool(tap);
}

void FakeAudioInput::setSoundServer(bool answers)
{
    std::lock_guard guard(lock);
    server = answers;
}

bool FakeAudioInput::soundServerAnswers()
{
    std::lock_guard guard(lock);
    return server;
}

AudioFormat FakeAudioInput::inputFormat()
{
    std::lock_guard guard(lock);
    log.append(QStringLiteral("format"));
    return format;
}

void FakeAudioInput::installTap(quint32 frames, Tap newTap)
{
    std::lock_guard guard(lock);
    // Logged before the throw, so a refused attempt still shows in `calls()`; the earlier tap then
    // stays in place.
    log.append(QStringLiteral("installTap %1").arg(frames));
    if (tapRaises)
        throw std::runtime_error(tapReason.toStdString());
    tap = std::move(newTap);
    tapFrames = frames;
}

void FakeAudioInput::removeTap()
{
    std::lock_guard guard(lock);
    log.append(QStringLiteral("removeTap"));
    // The engine keeps running without a tap; `deliver` then returns false.
    tap = nullptr;
}

void FakeAudioInput::prepare()
{
    std::lock_guard guard(lock);
    log.append(QStringLiteral("prepare"));
}

std::optional<AudioInput::StartError> FakeAudioInput::start()
{
    std::lock_guard guard(lock);
    log.append(QStringLiteral("start"));
    // The time is noted before the outcome is known, so a test can measure the gaps between failed
    // attempts.
    starts.push_back(clock.now());
    // After `failStarts(2)` the count goes 2, 1, 0 over two failures and the third start succeeds.
    // A negative count is never changed, so it keeps failing until scripted anew.
    if (failingStarts != 0) {
        if (failingStarts > 0)
            --failingStarts;
        return StartError {failure};
    }
    running = true;
    return std::nullopt;
}

void FakeAudioInput::stop()
{
    std::lock_guard guard(lock);
    log.append(QStringLiteral("stop"));
    // The tap stays installed, so a later successful start delivers to it again.
    running = false;
}

void FakeAudioInput::reset()
{
    std::lock_guard guard(lock);
    // Only logged: neither the tap nor the running state changes.
    log.append(QStringLiteral("reset"));
}

bool FakeAudioInput::isRunning() const
{
    std::lock_guard guard(lock);
    return running;
}

void FakeAudioInput::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard guard(lock);
    configurationHandler = std::move(handler);
}
