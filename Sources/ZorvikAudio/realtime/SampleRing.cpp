// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/SampleRing.h"

#include <algorithm>

// Keeps samples in order in a circular block, where head marks the oldest and the next free slot
// is worked out from head and count. Writes and reads that reach the end of the block are split
// and go on at index 0. With capacity 4096, head 4000 and count 50, pushing 100 samples writes 46
// at index 4050 and 54 at 0.
void SampleRing::push(const float* samples, std::size_t n)
{
    if (count + n > storage.size())
        grow(count + n);
    const std::size_t capacity = storage.size();
    std::size_t tail = (head + count) % capacity;
    while (n > 0) {
        const std::size_t run = std::min(n, capacity - tail);
        std::copy_n(samples, run, storage.begin() + std::ptrdiff_t(tail));
        samples += run;
        n -= run;
        count += run;
        tail = (tail + run) % capacity;
    }
}

std::size_t SampleRing::pop(std::vector<float>& out, std::size_t n)
{
    n = std::min(n, count);
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t run = std::min(n - done, storage.size() - head);
        std::copy_n(storage.begin() + std::ptrdiff_t(head), run, out.begin() + std::ptrdiff_t(done));
        done += run;
        head = (head + run) % storage.size();
    }
    count -= n;
    if (count == 0)
        head = 0;
    return n;
}

void SampleRing::clear()
{
    head = 0;
    count = 0;
}

void SampleRing::grow(std::size_t needed)
{
    std::size_t capacity = std::max<std::size_t>(storage.size(), 4096);
    while (capacity < needed)
        capacity *= 2;
    std::vector<float> larger(capacity);
    std::vector<float> held;
    // Popping everything straightens a wrapped queue, so it can sit at the front of the larger
    // block with head at 0.
    pop(held, count);
    std::copy(held.begin(), held.end(), larger.begin());
    storage = std::move(larger);
    head = 0;
    count = held.size();
}
