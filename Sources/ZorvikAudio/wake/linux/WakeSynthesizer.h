// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/SpeechSynthesizer.h"

#include <QStringList>

// Speaks short texts in many voices, for training a name's classifier: espeak-ng's English accents, alone and
// with its voice variants, at several speeds and pitches, and flite's voices where flite is installed.
//
// Only the tuning half of espeak-ng's voices is used (the accents and every other variant, as the wake benchmark
// splits them): the other half is kept for judging how the classifier does on voices it never heard.
//
// espeak-ng speaks through its library, loaded once for the process (a program run per clip would spend most of
// its time starting); flite runs as a program. Call it on a worker thread; several threads may use one instance,
// and espeak-ng speaks for one of them at a time.
class WakeSynthesizer final : public SpeechSynthesizer {
public:
    explicit WakeSynthesizer(
        QString espeakProgram = QStringLiteral("espeak-ng"), QString fliteProgram = QStringLiteral("flite"));

    // espeak-ng (the program) runs and knows its voice variants. Asks it once.
    bool isAvailable() override;
    // The voices drawn from: espeak-ng's tuning half, and flite's when it is there.
    QStringList espeakVoices();
    bool hasFlite();

    // A voice drawn at random: mostly espeak-ng's, one in five flite's when it is installed.
    Voice draw(std::mt19937_64& random) override;

    // The synthesiser's own leading and trailing quiet is cut off; some runs end well and write no sound.
    std::optional<std::vector<float>> speak(const QString& text, const Voice& voice) override;

    // The samples of a 16-bit PCM WAV file's data, as floats; nothing for anything else. Its rate in `rate`.
    static std::optional<std::vector<float>> readWav(const QByteArray& data, int* rate);
    // Cuts what lies before the first and after the last sample above 2 % of the loudest, but for 5 ms;
    // nothing when the clip is silence.
    static std::optional<std::vector<float>> trimmed(std::vector<float> samples);

    // The accents of the tuning half.
    static QStringList tuningAccents();
    static QStringList fliteVoices();

private:
    void probe();

    QString espeakProgram;
    QString fliteProgram;
    bool probed = false;
    QStringList voices;
    bool flite = false;
};
