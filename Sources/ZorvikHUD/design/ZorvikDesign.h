// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

// The display's named colours and its fonts. Each colour is made once, on first use from any thread, and the
// same object is handed out ever after, so aliases of a token (the card palette) are that very object.
// Sizes of fonts are in the display's points, which are device-independent pixels on screen.
namespace ZorvikDesign {

namespace Surface {
const QColor& bg();
const QColor& raised();
const QColor& control();
const QColor& deep();
const QColor& void_();
} // namespace Surface

namespace Ink {
const QColor& text();
const QColor& text2();
const QColor& text3();
// Dark ink for text on amber.
const QColor& onAccent();
} // namespace Ink

namespace Border {
const QColor& hairline();
const QColor& strong();
const QColor& control();
const QColor& accentLine();
} // namespace Border

namespace Accent {
// The amber of the whole product.
const QColor& brand();
const QColor& strong();
const QColor& quiet();
const QColor& glow();
} // namespace Accent

namespace Status {
const QColor& good();
const QColor& warn();
const QColor& bad();
} // namespace Status

// The keycap look of the shortcut chips.
namespace Keycap {
const QColor& fill();
const QColor& rim();
const QColor& sheenTop();
const QColor& sheenBottom();
} // namespace Keycap

namespace Typography {
// The italic serif "voice": the desktop's serif face in italics, else Georgia in italics, else the plain
// system font.
QFont voice(double size);
// Which of those three a desktop gives, from what it has: the family to use in italics, or nothing for the
// plain system font.
std::optional<QString> voiceFamily(const std::optional<QString>& serifItalicFamily, bool hasGeorgia);

// The desktop's interface font and its fixed-pitch font at a size in points.
QFont system(double size, QFont::Weight weight = QFont::Normal);
QFont monospaced(double size, QFont::Weight weight = QFont::Normal);
} // namespace Typography

} // namespace ZorvikDesign
