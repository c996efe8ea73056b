// SPDX-License-Identifier: Apache-2.0

// Orders arbitrary pairs of version texts: the order must be antisymmetric and every text equal to itself.
#include "ZorvikUpdate/Version.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = text.indexOf(QChar(0));
    const QString a = cut < 0 ? text : text.first(cut);
    const QString b = cut < 0 ? QString() : text.sliced(cut + 1);
    if (Version::compare(a, a) != 0 || Version::compare(b, b) != 0)
        std::abort();
    if (Version::compare(a, b) != (0 <=> Version::compare(b, a)))
        std::abort();
    return 0;
}
