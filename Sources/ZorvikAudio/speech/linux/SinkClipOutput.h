// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/speech/ClipPlayer.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

// Clips decoded with libsndfile and played through a Qt audio sink on the output's own thread
// ("com.zorvik.audio.clips"), so that decoding and the sink's event handling never touch the caller's thread.
class SinkClipOutput final : public ClipOutput {
public:
    // The output device by id, as the audio server names it; `device` is asked on the output's thread each time
    // a clip starts, and nothing (or an unknown id) means the system's default output.
    explicit SinkClipOutput(std::function<std::optional<QByteArray>()> device = {});
    ~SinkClipOutput() override;

    std::shared_ptr<ClipPlayer> makePlayer(const QByteArray& bytes, Finished finished) override;

private:
    class Player;
    struct Thread;

    std::shared_ptr<Thread> thread;
};
