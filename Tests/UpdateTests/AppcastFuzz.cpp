// SPDX-License-Identifier: Apache-2.0

// Feeds arbitrary bytes to the feed reader, and compares every version it yields with the others.
#include "ZorvikUpdate/Appcast.h"
#include "ZorvikUpdate/UpdateCheck.h"
#include "ZorvikUpdate/Version.h"

#include <cstdint>
#include <cstdlib>

// Parses the input as a feed and aborts, which libFuzzer reports as a crash, when an item has
// neither a short version nor a build or when comparing two versions depends on their order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<Appcast::Item> items
        = Appcast::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const Appcast::Item& a : items) {
        if (a.shortVersion.isEmpty() && a.build.isEmpty())
            std::abort();
        for (const Appcast::Item& b : items) {
            const QString x = UpdateCheck::comparisonVersion(a);
            const QString y = UpdateCheck::comparisonVersion(b);
            // 0 <=> r reverses an ordering, so less must pair with greater and equal with equal.
            // An item paired with itself must therefore compare equal.
            if (Version::compare(x, y) != (0 <=> Version::compare(y, x)))
                std::abort();
        }
    }
    // The result is ignored; this call only has to survive the input.
    UpdateCheck::newest(items, QStringLiteral("45"), QStringLiteral("1.4"), QStringLiteral("12.0.0"));
    return 0;
}
