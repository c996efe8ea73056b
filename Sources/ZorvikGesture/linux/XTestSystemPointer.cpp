// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/linux/XTestSystemPointer.h"

XTestSystemPointer::XTestSystemPointer(QByteArray displayName)
    : input(Clock::system(), std::move(displayName))
{
}

std::optional<QPointF> XTestSystemPointer::location()
{
    return input.pointerPosition();
}

bool XTestSystemPointer::moveTo(QPointF point)
{
    // One move event carries the target. The result is true only when the post is reported as
    // sent; every other outcome comes back as false.
    SyntheticInput::PointerEvent move;
    move.kind = SyntheticInput::PointerEvent::Kind::move;
    move.at = point;
    return input.postPointer({move}) == SyntheticInput::Post::sent;
}
