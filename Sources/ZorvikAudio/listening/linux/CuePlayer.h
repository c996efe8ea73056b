// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/SerialQueue.h"

#include <QString>

#include <memory>

class QAudioSink;

// Plays the cue sounds on the default output device, on a thread of its own; `play` returns at once and
// never waits for the sound to finish.
class CuePlayer {
public:
    CuePlayer();
    ~CuePlayer();

    // The player behind the cue sink, created on first use.
    static CuePlayer& shared();

    // Plays the named cue; a name without a sound does nothing.
    void play(const QString& soundName);

private:
    SerialQueue queue;
};
