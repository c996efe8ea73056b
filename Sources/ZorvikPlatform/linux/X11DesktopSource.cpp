// SPDX-License-Identifier: Apache-2.0

#include "ZorvikPlatform/linux/X11DesktopSource.h"

// Connects on the first call of desktop() and then hands out that same X11Desktop until its
// connection breaks, while callers that still hold a replaced one keep it alive.
X11DesktopSource::X11DesktopSource(QByteArray displayName)
    : displayName(std::move(displayName))
{
}

std::shared_ptr<X11Desktop> X11DesktopSource::desktop()
{
    std::lock_guard guard(lock);
    if (!current || current->connection().isBroken()) {
        // Dropped before reopening, so a failed attempt returns nothing instead of the broken
        // desktop, and the next call tries again.
        current.reset();
        if (auto connection = X11Connection::open(displayName))
            current = std::make_shared<X11Desktop>(std::move(connection));
    }
    return current;
}
