#include "ZorvikHUD/notch/NotchAskField.h"

void NotchAskField::mousePressEvent(QMouseEvent* event)
{
    if (onClaimFocus)
        onClaimFocus();
    PaddedAskCell::mousePressEvent(event);
}
