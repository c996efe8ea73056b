// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeSpeechSynthesizer.h"

#include <QHash>

#include <cmath>

// Makes sine tones at 16 kHz in place of speech. A request is logged and checked against the
// refusals and the availability under the lock; the samples are made after the lock is released,
// as tones uses no member state.
bool FakeSpeechSynthesizer::isAvailable()
{
    std::lock_guard guard(lock);
    return available;
}

void FakeSpeechSynthesizer::setAvailable(bool value)
{
    std::lock_guard guard(lock);
    available = value;
}

SpeechSynthesizer::Voice FakeSpeechSynthesizer::draw(std::mt19937_64& random)
{
    Voice voice;
    voice.name = QStringLiteral("fake-%1").arg(std::uniform_int_distribution<int>(0, 3)(random));
    return voice;
}

std::vector<float> FakeSpeechSynthesizer::tones(const QString& text, const QString& voice)
{
    std::vector<float> out;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (const QString& word : words) {
        // The fixed hash seed keeps a word's pitch the same from run to run, between 200 and 1999
        // Hz.
        const double pitch = 200 + double(qHash(word + voice, 7) % 1800);
        // A two-letter word lasts 0.14 s, about 2240 samples.
        const auto count = std::size_t((0.1 + 0.02 * double(word.size())) * 16000);
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(float(8000 * std::sin(2 * M_PI * pitch * double(i) / 16000)));
        out.insert(out.end(), 480, 0.0f);
    }
    // Each word added a gap, so the last one comes off again. Text without words stays empty,
    // which speak reports as nullopt.
    if (!out.empty())
        out.resize(out.size() - 480);
    return out;
}

std::optional<std::vector<float>> FakeSpeechSynthesizer::speak(const QString& text, const Voice& voice)
{
    {
        std::lock_guard guard(lock);
        // Logged before the check, so spoken() also lists refused texts.
        said << voice.name + QStringLiteral(": ") + text;
        if (refused.contains(text) || !available)
            return std::nullopt;
    }
    std::vector<float> out = tones(text, voice.name);
    if (out.empty())
        return std::nullopt;
    return out;
}

void FakeSpeechSynthesizer::refuse(const QString& text)
{
    std::lock_guard guard(lock);
    refused.insert(text);
}

QStringList FakeSpeechSynthesizer::spoken() const
{
    std::lock_guard guard(lock);
    return said;
}
