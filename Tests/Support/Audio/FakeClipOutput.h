// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/speech/ClipPlayer.h"

#include <QByteArrayList>

#include <memory>
#include <mutex>
#include <vector>

class FakeClipPlayer;

// Clip players that play nothing: the test says when a clip ends. Bytes that start with "not audio" cannot be
// decoded. Safe to use from any thread.
class FakeClipOutput final : public ClipOutput {
public:
    static QByteArray undecodable() { return QByteArrayLiteral("not audio"); }

    std::shared_ptr<ClipPlayer> makePlayer(const QByteArray& bytes, Finished finished) override;

    // Players refuse to start while set.
    void setRefusePlay(bool refuse);

    // The bytes of every clip that started, in order.
    QByteArrayList started() const;
    // The bytes of the clips playing now.
    QByteArrayList playing() const;
    // How many clips were stopped while playing.
    int stoppedWhilePlaying() const;
    int madeCount() const;
    // Plays the clip with these bytes to its end (reports its end); false when no such clip is playing.
    bool finish(const QByteArray& bytes);

private:
    friend class FakeClipPlayer;

    mutable std::mutex lock;
    bool refusePlay = false;
    QByteArrayList startedClips;
    int stoppedCount = 0;
    int made = 0;
    std::vector<std::weak_ptr<FakeClipPlayer>> players;
};

class FakeClipPlayer final : public ClipPlayer {
public:
    FakeClipPlayer(FakeClipOutput& output, QByteArray bytes, ClipOutput::Finished finished);

    bool play() override;
    void stop() override;
    bool isPlaying() const override;

    const QByteArray& bytes() const { return clip; }
    // Reports the end of the clip if it is playing; false otherwise.
    bool playToEnd();

private:
    FakeClipOutput& output;
    const QByteArray clip;
    mutable std::mutex lock;
    ClipOutput::Finished finished;
    bool started = false;
    bool playing = false;
};
