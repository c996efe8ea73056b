// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstddef>
#include <vector>

// A first-in, first-out store of audio samples in one circular block that doubles when it fills, so that a
// long answer arriving faster than it plays never moves what is already queued.
class SampleRing {
public:
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }

    void push(const float* samples, std::size_t n);
    // Moves up to `n` of the oldest samples into `out` (replacing its contents); returns how many.
    std::size_t pop(std::vector<float>& out, std::size_t n);
    void clear();

private:
    void grow(std::size_t needed);

    std::vector<float> storage;
    std::size_t head = 0; // index of the oldest sample
    std::size_t count = 0;
};
