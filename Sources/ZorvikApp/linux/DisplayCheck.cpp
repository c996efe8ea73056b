// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/linux/DisplayCheck.h"

#include "ZorvikPlatform/linux/X11Connection.h"

// Rules out an unset name, then an empty one, and last tries to connect; the first failure
// supplies the returned reason.
std::optional<QString> missingDisplay(const std::optional<QByteArray>& display)
{
    const QString need = QStringLiteral("Zorvik needs an X11 display: ");
    if (!display)
        return need + QStringLiteral("DISPLAY is unset");
    if (display->isEmpty())
        return need + QStringLiteral("DISPLAY is empty");
    // The connection is only a probe and is not kept.
    if (!X11Connection::open(*display))
        return need + QStringLiteral("none answers at DISPLAY=") + QString::fromLocal8Bit(*display);
    return std::nullopt;
}
