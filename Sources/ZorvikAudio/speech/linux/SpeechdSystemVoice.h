// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/speech/SystemVoice.h"
#include "ZorvikKit/SerialQueue.h"

#include <QList>
#include <QLocale>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class QTextToSpeech;

// The system voice through speech-dispatcher (Qt's "speechd" engine, espeak-ng behind it). The engine takes
// seconds to build, so it is built once, on the voice's own thread ("com.zorvik.audio.voice"), as soon as the
// object exists; texts spoken meanwhile wait. The engine interrupts itself on every new text, so texts queue
// here and go to it one at a time.
class SpeechdSystemVoice final : public SystemVoice {
public:
    // `startTimeoutMs`: how long a text may wait for the engine to start saying it before it is given up (the
    // first text also waits for speech-dispatcher to start).
    explicit SpeechdSystemVoice(QLocale userLocale = QLocale::system(), int startTimeoutMs = 30000);
    ~SpeechdSystemVoice() override;

    void speak(const QString& text) override;
    void stop() override;
    bool isSpeaking() const override;

    // The voice locale for a user: the user's own when the engine has it, else another region of the user's
    // language, else English (American first); nothing when the engine offers none of these.
    static std::optional<QLocale> chooseLocale(const QLocale& user, const QList<QLocale>& available);

private:
    struct State;

    // Voice thread.
    void build(const QLocale& userLocale);
    void sayNext();

    const int startTimeoutMs;
    std::shared_ptr<State> state;
    SerialQueue queue {QStringLiteral("com.zorvik.audio.voice")};
};
