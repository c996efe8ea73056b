// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HUDCardPalette.h"

#include "ZorvikHUD/design/ZorvikDesign.h"

namespace HUDCardPalette {

// Forwards each card colour name to one design token and returns a reference to that token, so
// nothing is copied or cached here. The names do not always mirror the token behind them: surface2
// is the control surface, surface3 the deep one, and accentLine comes from the border group, not
// the accent group. To retint one card colour, change its mapping; changing the token affects its
// other users too.
const QColor& surface()
{
    return ZorvikDesign::Surface::raised();
}
const QColor& surface2()
{
    return ZorvikDesign::Surface::control();
}
const QColor& surface3()
{
    return ZorvikDesign::Surface::deep();
}
const QColor& text()
{
    return ZorvikDesign::Ink::text();
}
const QColor& text2()
{
    return ZorvikDesign::Ink::text2();
}
const QColor& text3()
{
    return ZorvikDesign::Ink::text3();
}
const QColor& onAccent()
{
    return ZorvikDesign::Ink::onAccent();
}
const QColor& border()
{
    return ZorvikDesign::Border::hairline();
}
const QColor& borderStrong()
{
    return ZorvikDesign::Border::strong();
}
const QColor& borderControl()
{
    return ZorvikDesign::Border::control();
}
const QColor& good()
{
    return ZorvikDesign::Status::good();
}
const QColor& bad()
{
    return ZorvikDesign::Status::bad();
}
const QColor& accentQuiet()
{
    return ZorvikDesign::Accent::quiet();
}
const QColor& accentGlow()
{
    return ZorvikDesign::Accent::glow();
}
const QColor& accentLine()
{
    return ZorvikDesign::Border::accentLine();
}

} // namespace HUDCardPalette
