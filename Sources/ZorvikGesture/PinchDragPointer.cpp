// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/PinchDragPointer.h"

#include "ZorvikGesture/PointerClamp.h"

#include <cmath>

PinchDragPointer::PinchDragPointer(std::shared_ptr<SystemPointer> pointer, std::shared_ptr<DisplayBounds> displays)
    : pointer(std::move(pointer))
    , displays(std::move(displays))
{
}

std::optional<QPointF> PinchDragPointer::move(qreal dx, qreal dy)
{
    const auto from = pointer->location();
    if (!from)
        return std::nullopt;
    const QPointF target = PointerClamp::clamp(*from + QPointF(dx, dy), displays->activeDisplayBounds());
    // A position that is not a number has no pixel to go to.
    if (!std::isfinite(target.x()) || !std::isfinite(target.y()))
        return std::nullopt;
    if (!pointer->moveTo(target))
        return std::nullopt;
    return target;
}
