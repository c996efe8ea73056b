// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/DisplayBounds.h"
#include "ZorvikGesture/SystemPointer.h"

#include <QStringList>

#include <mutex>

// A pointer on a desk of displays, both as the test sets them; movements are recorded ("move 1439,300") and
// move the pointer.
class FakePointerDesk final : public SystemPointer, public DisplayBounds {
public:
    void setDisplays(std::vector<QRectF> rects);
    void setLocation(std::optional<QPointF> at);
    void setMovesPosted(bool posted);
    QStringList moves() const;

    std::optional<QPointF> location() override;
    bool moveTo(QPointF point) override;
    std::vector<QRectF> activeDisplayBounds() override;

private:
    mutable std::mutex lock;
    std::vector<QRectF> displays;
    std::optional<QPointF> pointer = QPointF(0, 0);
    bool posted = true;
    QStringList recorded;
};
