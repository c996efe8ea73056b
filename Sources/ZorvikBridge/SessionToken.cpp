// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/SessionToken.h"

#include <QUuid>

#include <sys/random.h>

#include <array>
#include <cerrno>

// Mints the process's token from systemRandom() on first use and keeps it in a local static for
// later calls.
const QString& SessionToken::value()
{
    static const QString token = mint(&SessionToken::systemRandom);
    return token;
}

QString SessionToken::mint(const RandomSource& random)
{
    std::array<unsigned char, 32> bytes {};
    if (random(bytes))
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex());
    // Without braces a UUID has 36 characters, hyphens included, so two give 72.
    const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    return uuid() + uuid();
}

bool SessionToken::systemRandom(std::span<unsigned char> buffer)
{
    size_t filled = 0;
    while (filled < buffer.size()) {
        // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the
        // loop resumes at the unfilled part.
        const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += size_t(got);
    }
    return true;
}
