// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeRealtimePlayer.h"

// Stores what the playback interface is told instead of making sound. Samples go to two lists:
// pending, which stop() and flush() empty, and all, which keeps everything. The methods that touch
// this state take one mutex and the getters return copies, so a test can look on while another
// thread drives the player.
void FakeRealtimePlayer::setOutputRate(double value)
{
    std::lock_guard guard(lock);
    rate = value;
}

void FakeRealtimePlayer::failStarts(const QString& description)
{
    std::lock_guard guard(lock);
    startFailure = description;
}

QStringList FakeRealtimePlayer::calls() const
{
    std::lock_guard guard(lock);
    return log;
}

std::vector<float> FakeRealtimePlayer::queued() const
{
    std::lock_guard guard(lock);
    return pending;
}

std::vector<float> FakeRealtimePlayer::everything() const
{
    std::lock_guard guard(lock);
    return all;
}

int FakeRealtimePlayer::enqueueCount() const
{
    std::lock_guard guard(lock);
    return enqueues;
}

int FakeRealtimePlayer::flushCount() const
{
    std::lock_guard guard(lock);
    return flushes;
}

double FakeRealtimePlayer::startedRate() const
{
    std::lock_guard guard(lock);
    return started;
}

double FakeRealtimePlayer::outputRate()
{
    std::lock_guard guard(lock);
    return rate;
}

std::optional<QString> FakeRealtimePlayer::start(double sampleRate)
{
    std::lock_guard guard(lock);
    // Logged before the failure check, so a refused start shows in calls() too, while
    // startedRate() and isPlaying() keep their earlier values.
    log.append(QStringLiteral("start %1").arg(sampleRate));
    if (startFailure)
        return startFailure;
    started = sampleRate;
    playing = true;
    return std::nullopt;
}

void FakeRealtimePlayer::stop()
{
    std::lock_guard guard(lock);
    log.append(QStringLiteral("stop"));
    playing = false;
    pending.clear();
}

bool FakeRealtimePlayer::isPlaying() const
{
    std::lock_guard guard(lock);
    return playing;
}

void FakeRealtimePlayer::enqueue(std::vector<float> samples)
{
    std::lock_guard guard(lock);
    // Counts calls, not samples: 480 samples and then 240 give a count of 2 with 720 queued.
    ++enqueues;
    pending.insert(pending.end(), samples.begin(), samples.end());
    all.insert(all.end(), samples.begin(), samples.end());
}

void FakeRealtimePlayer::flush()
{
    std::lock_guard guard(lock);
    log.append(QStringLiteral("flush"));
    ++flushes;
    pending.clear();
}

// The handler is dropped, since nothing here is ever played.
void FakeRealtimePlayer::setPlayedHandler(PlayedHandler)
{
}
