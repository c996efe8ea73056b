// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/VoiceCue.h"

#include "ZorvikAudio/listening/linux/CuePlayer.h"

#include <mutex>

namespace VoiceCue {
namespace {

// Passes a cue's name to a replaceable sink, which by default hands it to the shared player. One
// mutex guards the sink, which `play` reads and `setSink` replaces.
void systemSound(const QString& soundName)
{
    CuePlayer::shared().play(soundName);
}

std::mutex& lock()
{
    static std::mutex instance;
    return instance;
}

Sink& current()
{
    static Sink instance = systemSound;
    return instance;
}

void play(const QString& soundName)
{
    Sink copy;
    {
        std::lock_guard guard(lock());
        // Calling a copy after the lock is released lets a sink call `setSink` itself without
        // deadlock.
        copy = current();
    }
    if (copy)
        copy(soundName);
}

} // namespace

void micOpen()
{
    play(QStringLiteral("Pop"));
}

void sent()
{
    play(QStringLiteral("Morse"));
}

Sink sink()
{
    std::lock_guard guard(lock());
    return current();
}

void setSink(Sink sink)
{
    std::lock_guard guard(lock());
    current() = std::move(sink);
}

void resetSink()
{
    setSink(systemSound);
}

} // namespace VoiceCue
