// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>

#include <optional>

// The real pointer of the desktop, in the global display space (origin at the top left of the primary display,
// y downwards). Callable from any thread.
class SystemPointer {
public:
    virtual ~SystemPointer() = default;

    // Where the pointer is; nothing when it cannot be read.
    virtual std::optional<QPointF> location() = 0;
    // Posts a pointer movement to `point`, as if the user's mouse had moved; false when nothing was posted.
    virtual bool moveTo(QPointF point) = 0;
};
