// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/SpeechSynthesizer.h"

#include <QSet>
#include <QStringList>

#include <mutex>

// A synthesiser for tests that speaks in tones: each word a tone of its own (its pitch from the word and the
// voice), 0.1 s plus 20 ms a letter, with 30 ms between words, so that a clip's length tells what was said. Its
// voices are "fake-0" to "fake-3". It remembers what it was asked to say, and can refuse texts.
class FakeSpeechSynthesizer final : public SpeechSynthesizer {
public:
    bool isAvailable() override;
    Voice draw(std::mt19937_64& random) override;
    std::optional<std::vector<float>> speak(const QString& text, const Voice& voice) override;

    // The samples `speak` gives for the text in the voice, without counting a call.
    static std::vector<float> tones(const QString& text, const QString& voice);

    // Texts it says nothing for.
    void refuse(const QString& text);
    void setAvailable(bool available);
    // What it was asked to say, "<voice>: <text>", in the order asked.
    QStringList spoken() const;

private:
    mutable std::mutex lock;
    QSet<QString> refused;
    QStringList said;
    bool available = true;
};
