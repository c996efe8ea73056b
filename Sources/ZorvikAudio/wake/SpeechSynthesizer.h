// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <optional>
#include <random>
#include <vector>

// What speaks the texts a name's classifier is trained on: many voices, one drawn at random per clip, so that
// the same voice can say a sentence and then the phrase. Several threads may use one instance.
class SpeechSynthesizer {
public:
    struct Voice {
        enum class Engine { espeak, flite };
        Engine engine = Engine::espeak;
        QString name; // "en-gb+Andrea", or flite's "slt"
        int wordsPerMinute = 175; // espeak-ng
        int pitch = 50; // espeak-ng, 0 to 99
        double stretch = 1.0; // flite: more is slower
    };

    virtual ~SpeechSynthesizer() = default;

    // Whether it can speak at all; asks once.
    virtual bool isAvailable() = 0;
    virtual Voice draw(std::mt19937_64& random) = 0;
    // The text spoken in the voice: 16 kHz mono at the scale of 16-bit audio, without leading or trailing quiet.
    // Nothing when the synthesiser failed or said nothing.
    virtual std::optional<std::vector<float>> speak(const QString& text, const Voice& voice) = 0;
};
