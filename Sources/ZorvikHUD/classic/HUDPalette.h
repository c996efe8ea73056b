// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>

// The six hues of the pill displays (the classic pill and its notch view).
namespace HUDPalette {
const QColor& blue();
const QColor& amber();
const QColor& green();
const QColor& violet();
const QColor& red();
const QColor& ink();
} // namespace HUDPalette
