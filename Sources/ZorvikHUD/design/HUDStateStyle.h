// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUD.h"

#include <QColor>
#include <QString>

// Each visible state's accent colour (the state dot, the level bars) and its word.
namespace HUDStateStyle {

// The brand amber and its light highlight (the design tokens themselves).
const QColor& brandAccent();
const QColor& accentStrong();

QColor accent(HUD::State state);
// The word the panel and the dashboard show for the state; thinking and acting share one.
QString label(HUD::State state);

} // namespace HUDStateStyle
