// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HUDStateStyle.h"

#include "ZorvikHUD/design/ZorvikDesign.h"

namespace HUDStateStyle {

// Maps a HUD state to its accent colour and its word. The two brand colours are references to
// design tokens, while accent returns by value because the other states' colours are built on the
// spot. Acting shares its colour with idle but its word with thinking, so neither alone identifies
// the state.
const QColor& brandAccent()
{
    return ZorvikDesign::Accent::brand();
}

const QColor& accentStrong()
{
    return ZorvikDesign::Accent::strong();
}

QColor accent(HUD::State state)
{
    switch (state) {
    case HUD::State::idle:
    case HUD::State::acting:
        return brandAccent();
    case HUD::State::listening:
        return QColor(77, 159, 255);
    case HUD::State::thinking:
        return QColor(185, 140, 255);
    case HUD::State::speaking:
        return QColor(255, 157, 77);
    case HUD::State::error:
        return QColor(255, 90, 95);
    }
    // Reached only by a value no case names. Without a default case, compilers can warn when a new
    // state is not handled above.
    return brandAccent();
}

QString label(HUD::State state)
{
    switch (state) {
    case HUD::State::idle:
        return QStringLiteral("Ready");
    case HUD::State::listening:
        return QStringLiteral("Listening");
    case HUD::State::thinking:
    case HUD::State::acting:
        return QStringLiteral("Zorviking");
    case HUD::State::speaking:
        return QStringLiteral("Speaking");
    case HUD::State::error:
        return QStringLiteral("Hit a snag");
    }
    return QStringLiteral("Ready");
}

} // namespace HUDStateStyle
