// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/classic/HUDPalette.h"

namespace HUDPalette {

// Each function builds its colour from fractional RGB on the first call and returns a reference to
// that same static object from then on, so callers share one constant per hue and none is built
// before it is asked for.
const QColor& blue()
{
    static const QColor color = QColor::fromRgbF(0.302f, 0.624f, 1.0f);
    return color;
}

const QColor& amber()
{
    static const QColor color = QColor::fromRgbF(1.0f, 0.698f, 0.243f);
    return color;
}

const QColor& green()
{
    static const QColor color = QColor::fromRgbF(0.204f, 0.890f, 0.608f);
    return color;
}

const QColor& violet()
{
    static const QColor color = QColor::fromRgbF(0.682f, 0.459f, 1.0f);
    return color;
}

const QColor& red()
{
    static const QColor color = QColor::fromRgbF(1.0f, 0.353f, 0.373f);
    return color;
}

const QColor& ink()
{
    static const QColor color = QColor::fromRgbF(0.882f, 0.910f, 0.957f);
    return color;
}

} // namespace HUDPalette
