// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPoint>

class QWidget;

// Pointer events as the window system delivers them, for widgets that react to hover and drags.
namespace PointerEvents {

void enter(QWidget* widget, QPoint at = {2, 2});
void leave(QWidget* widget);
void press(QWidget* widget, QPoint at);
// A move with the left button held.
void drag(QWidget* widget, QPoint to);
void release(QWidget* widget, QPoint at);

} // namespace PointerEvents
