// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>

// The names the cards and their controls colour themselves with; each is the design token it stands for (the
// same object, not a copy).
namespace HUDCardPalette {
const QColor& surface();
const QColor& surface2();
const QColor& surface3();
const QColor& text();
const QColor& text2();
const QColor& text3();
const QColor& onAccent();
const QColor& border();
const QColor& borderStrong();
const QColor& borderControl();
const QColor& good();
const QColor& bad();
const QColor& accentQuiet();
const QColor& accentGlow();
const QColor& accentLine();
} // namespace HUDCardPalette
