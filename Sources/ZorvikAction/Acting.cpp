// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/Acting.h"

// Fallback for engines that don't override it; the arguments are ignored.
ActionOutcome Acting::scrollAt(double, double, const QString&, int)
{
    return ActionOutcome::failed(QStringLiteral("this engine can't scroll"));
}
