// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>

class QPainter;
class QPainterPath;
class QWidget;

// What the overlay cursor's two windows share: how they sit on the desktop and how they glow.
namespace OverlaySurface {

// A borderless top-level window above everything else, see-through where nothing is painted (given a
// compositor), that never takes the keyboard and lets every click through to the window below. The
// window manager is bypassed, so that it never places, decorates or focuses it.
void makeOverlay(QWidget& window);

// A soft glow of `color` around `shape`, fading out over `blur` points: the stand-in for a blurred shadow.
void paintGlow(QPainter& painter, const QPainterPath& shape, qreal blur, QColor color);

} // namespace OverlaySurface
