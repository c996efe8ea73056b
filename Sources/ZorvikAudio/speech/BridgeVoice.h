// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/speech/ClipPlayer.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Plays one reply in the brain's own voice. A reply of more than 140 characters is cut after its first
// sentence into two chunks whose audio is requested together; the chunks play strictly in order, the first as
// soon as its audio is in. When a chunk has no playable audio, playback ends there and the text from that
// chunk on goes to the hand-over callback. A newer reply or a stop makes all older work harmless (epoch).
class BridgeVoice final : public std::enable_shared_from_this<BridgeVoice> {
public:
    // Text to audio bytes, or nothing; the future may also fail or be cancelled, which counts as nothing.
    using Fetch = std::function<QFuture<std::optional<QByteArray>>(const QString& text)>;
    // Receives the text that was not spoken, on whichever thread found the failure.
    using Fallback = std::function<void(const QString& rest)>;

    // Replies longer than this (in characters as the user sees them) are cut in two.
    static constexpr qsizetype longReply = 140;
    // The first chunk of a cut reply is at least this long.
    static constexpr qsizetype shortestHead = 16;

    static std::shared_ptr<BridgeVoice> create(std::shared_ptr<ClipOutput> output);
    BridgeVoice(const BridgeVoice&) = delete;
    BridgeVoice& operator=(const BridgeVoice&) = delete;

    // No, one or two chunks of the trimmed text.
    static QStringList sentenceChunks(const QString& text);

    // Starts the reply (replacing any earlier one) and returns at once.
    void speak(const QString& text, Fetch fetch, Fallback fallback);
    // Ends the current reply at once; its hand-over is dropped, not called.
    void stop();
    // A reply is between its start and its last chunk's end, or a clip is still playing.
    bool isSpeaking() const;

private:
    using Request = QFuture<std::optional<QByteArray>>;
    // A chunk's request and the continuations that handle its answer. Cancelling a request walks on through its
    // continuations, which Qt frees once nothing holds them: they are held here as long as the request may be
    // cancelled.
    struct FetchTask {
        Request request;
        QFuture<void> handled;
        QFuture<void> canceled;
    };

    explicit BridgeVoice(std::shared_ptr<ClipOutput> output);

    void resolved(int index, std::optional<QByteArray> audio, quint64 myEpoch);
    void startNext(quint64 myEpoch);
    void finished(ClipPlayer* finishedPlayer);
    void failOver(int from, quint64 myEpoch);

    const std::shared_ptr<ClipOutput> output;

    mutable std::mutex lock;
    quint64 epoch = 0;
    QStringList parts;
    // What has arrived per chunk: audio, or nothing when the chunk has no playable audio.
    std::map<int, std::optional<QByteArray>> fetched;
    int playIndex = 0;
    bool active = false;
    // A player for `playIndex` is being built, so that a late result and a finished clip never both start it.
    bool starting = false;
    std::vector<FetchTask> fetchTasks;
    std::shared_ptr<ClipPlayer> player;
    Fallback fallback;
};
