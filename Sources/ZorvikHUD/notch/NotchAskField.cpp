// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchAskField.h"

// Runs the claim before the base class handles the click.
void NotchAskField::mousePressEvent(QMouseEvent* event)
{
    if (onClaimFocus)
        onClaimFocus();
    PaddedAskCell::mousePressEvent(event);
}
