// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <random>
#include <vector>

// Turns a clean synthesised clip into one of the many ways a microphone may hear it: at another level, in a
// room, over a noise floor and sometimes in louder noise. Samples are at the scale of 16-bit audio.
namespace WakeAugment {

enum class Noise { white, pink, brown };

struct Conditions {
    double peakDb = -6; // the clip's loudest sample, in dB below full scale
    double floorDb = -65; // the microphone's own hiss
    bool room = false;
    double reverberationSeconds = 0.3; // RT60 of the room
    bool noisy = false;
    Noise noise = Noise::white;
    double signalToNoiseDb = 20;
};

// Conditions drawn at random; a clean draw keeps the level and the hiss only.
Conditions draw(std::mt19937_64& random, bool clean);

// Applies the conditions in place (a room lengthens the clip by its tail).
void apply(std::vector<float>& samples, const Conditions& conditions, std::mt19937_64& random);

// Noise of the kind, at unit power.
std::vector<float> noise(Noise kind, std::size_t count, std::mt19937_64& random);

} // namespace WakeAugment
