// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/speech/ClipPlayer.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikKit/SerialQueue.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The optional text-to-speech proxy voice: posts the text to the proxy, checks that the answer is audio and
// plays it; on any failure the whole text goes to the hand-over callback. Requests run on the voice's own
// network thread ("com.zorvik.audio.proxy"); a newer request or a stop makes older ones harmless (epoch).
class RemoteVoice final : public std::enable_shared_from_this<RemoteVoice> {
public:
    struct Config {
        QUrl speechURL; // the proxy's base address followed by "/v1/speech"
        QString token; // sent in the "x-api-key" header
        QString voice; // may be empty

        // From HALVO_PROXY_URL, HALVO_TOKEN (else ANTHROPIC_API_KEY) and HALVO_PROXY_VOICE_NAME. The credential
        // only ever travels over https or to this machine: any other address leaves the proxy off, with a log
        // line.
        static std::optional<Config> fromEnvironment(const QProcessEnvironment& environment);
    };

    // Receives the text the proxy did not speak, on the voice's network thread.
    using Fallback = std::function<void(const QString& text)>;

    // Seconds a proxy request may go without any progress.
    static constexpr double requestTimeout = 30;

    // Destroyed off its own network thread, whichever thread lets go of it last.
    static std::shared_ptr<RemoteVoice> create(
        std::optional<Config> config, std::shared_ptr<ClipOutput> output, Clock& clock = Clock::system());
    ~RemoteVoice();
    RemoteVoice(const RemoteVoice&) = delete;
    RemoteVoice& operator=(const RemoteVoice&) = delete;

    const std::optional<Config>& config() const { return settings; }

    // Starts a request and returns at once; without a configuration the text goes straight to `fallback`.
    void speak(const QString& text, Fallback fallback);
    // Ends any request and playback, silently.
    void stop();
    // A request is in flight, or its audio is playing.
    bool isSpeaking() const;

    // Whether an answer counts as audio: an audio or octet-stream content type, else an MPEG frame sync or an
    // ID3 tag at the start of the body. `contentType` is lowercased already.
    static bool looksLikeAudio(const QByteArray& data, const QString& contentType);

private:
    class Fetch;

    RemoteVoice(std::optional<Config> config, std::shared_ptr<ClipOutput> output, Clock& clock);

    // Network thread.
    void send(const std::shared_ptr<Fetch>& fetch);
    void answered(const std::shared_ptr<Fetch>& fetch);
    void play(const QByteArray& audio, const std::shared_ptr<Fetch>& fetch);
    void fail(const std::shared_ptr<Fetch>& fetch);
    void finished(ClipPlayer* finishedPlayer);
    void cancel(const std::shared_ptr<Fetch>& fetch);

    const std::optional<Config> settings;
    const std::shared_ptr<ClipOutput> output;
    Clock& clock;
    SerialQueue network {QStringLiteral("com.zorvik.audio.proxy")};

    mutable std::mutex lock;
    quint64 epoch = 0;
    bool requestInFlight = false;
    std::shared_ptr<Fetch> fetchTask;
    std::shared_ptr<ClipPlayer> player;
};
