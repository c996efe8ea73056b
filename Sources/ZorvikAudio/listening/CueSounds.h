// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <optional>
#include <vector>

// Our own cue sounds, synthesised: "Pop" (a short, falling blip), "Morse" (three quick beeps) and "Tink" (a
// brief high tick, the agent dock opening).
namespace CueSounds {

constexpr int sampleRate = 48000;

// Mono 16-bit samples at `sampleRate`, or nothing for a name that has no sound.
std::optional<std::vector<qint16>> samples(const QString& soundName);

} // namespace CueSounds
