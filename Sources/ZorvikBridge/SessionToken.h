// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <functional>
#include <span>

// The secret this launch shares with the brain it starts. Minted once per process and kept in memory only:
// it is not put into the application's own environment, so programs the application starts (browsers
// included) never inherit it. The brain's supervisor hands it to the brain explicitly.
class SessionToken {
public:
    // Fills the buffer; false when the source failed.
    using RandomSource = std::function<bool(std::span<unsigned char>)>;

    // The process's token: minted on the first call (thread-safe), the same text ever after.
    static const QString& value();

    // 64 lowercase hexadecimal digits of 32 random bytes; when the source fails, two random UUIDs joined
    // (72 characters, uppercase).
    static QString mint(const RandomSource& random);

    // The kernel's secure random source.
    static bool systemRandom(std::span<unsigned char> buffer);
};
