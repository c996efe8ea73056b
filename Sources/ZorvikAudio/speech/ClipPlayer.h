// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

// One clip of decoded audio, played at most once.
class ClipPlayer {
public:
    virtual ~ClipPlayer() = default;

    // Starts playing; false when it cannot (a stopped or already started clip, no output). Never blocks.
    virtual bool play() = 0;
    // Ends playback at once; the clip reports no end after this.
    virtual void stop() = 0;
    // From `play` until the clip has played to its end or was stopped.
    virtual bool isPlaying() const = 0;
};

// Turns audio bytes (WAV, MP3, Ogg and the like) into clip players.
class ClipOutput {
public:
    // Called once, on any thread, when the clip has played to its end (or its output failed while playing,
    // which counts the same); never after `stop`.
    using Finished = std::function<void(ClipPlayer* player)>;

    virtual ~ClipOutput() = default;

    // A player for the bytes, or nothing when they are not audio this output can decode.
    virtual std::shared_ptr<ClipPlayer> makePlayer(const QByteArray& bytes, Finished finished) = 0;
};
