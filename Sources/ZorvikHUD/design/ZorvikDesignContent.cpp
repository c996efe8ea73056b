// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/ZorvikDesign.h"

namespace ZorvikDesign::Keycap {

// Hands out the keycap colours: the fill is the very object of the control surface, while rim and
// sheen are white at 18, 10 and 2 percent opacity.
const QColor& fill()
{
    return Surface::control();
}

const QColor& rim()
{
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.18f);
    return color;
}

const QColor& sheenTop()
{
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.10f);
    return color;
}

const QColor& sheenBottom()
{
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.02f);
    return color;
}

} // namespace ZorvikDesign::Keycap
