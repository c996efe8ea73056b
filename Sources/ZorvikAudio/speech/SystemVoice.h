// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// The platform's own text-to-speech voice, in the user's language.
class SystemVoice {
public:
    virtual ~SystemVoice() = default;

    // Says the text after whatever is already being said. Never blocks.
    virtual void speak(const QString& text) = 0;
    // Silences the voice at once and drops whatever was waiting.
    virtual void stop() = 0;
    // From `speak` until the last waiting text has been said, or `stop`.
    virtual bool isSpeaking() const = 0;
};
