// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Zorvik lives on an X11 desktop. Before anything graphical is made, this tells in one line why the desktop
// named by `display` (the value of DISPLAY, if any) cannot be used; nothing when it can.
std::optional<QString> missingDisplay(const std::optional<QByteArray>& display);
