// SPDX-License-Identifier: Apache-2.0

#pragma once

// Which fingers of a hand are extended.
struct FingerExtension {
    bool thumb = false;
    bool index = false;
    bool middle = false;
    bool ring = false;
    bool little = false;

    // Extended fingers among index, middle, ring and little; the thumb is not counted.
    int fingerCount() const { return int(index) + int(middle) + int(ring) + int(little); }
    bool operator==(const FingerExtension&) const = default;
};
