// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HUDTween.h"

#include <cmath>

// Keeps the value on screen and its goal, and lets one QVariantAnimation move between them. Steps
// of the animation and direct sets both go through assign, which stores the value and passes it
// on. Construction does not call apply, so the owner must already show the initial value.
HUDTween::HUDTween(QVariant initial, std::function<void(const QVariant&)> apply, QObject* parent)
    : QObject(parent)
    , apply(std::move(apply))
    , current(initial)
    , goal(initial)
{
    connect(&animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { assign(value); });
}

void HUDTween::to(const QVariant& target, double seconds, const QEasingCurve& curve)
{
    // Stopping leaves current at the last value shown, which is where the new move starts.
    animation.stop();
    goal = target;
    const int milliseconds = int(std::lround(std::max(seconds, 0.0) * 1000));
    // The duration is tested after rounding, so 0.0004 s also counts as zero. A target equal to
    // the current value still reaches apply once.
    if (milliseconds == 0 || current == target) {
        assign(target);
        return;
    }
    animation.setStartValue(current);
    animation.setEndValue(target);
    animation.setDuration(milliseconds);
    animation.setEasingCurve(curve);
    animation.start();
}

void HUDTween::set(const QVariant& value)
{
    animation.stop();
    goal = value;
    assign(value);
}

bool HUDTween::isRunning() const
{
    return animation.state() == QAbstractAnimation::Running;
}

void HUDTween::assign(const QVariant& value)
{
    // Stored before the callback runs, so value() read from inside it is already the new one.
    current = value;
    if (apply)
        apply(value);
}
