// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/linux/X11SyntheticInput.h"
#include "ZorvikGesture/SystemPointer.h"

#include <QByteArray>

// The X server's pointer: read with QueryPointer, moved with XTest motion events (as if the mouse had moved),
// in root-window coordinates. Uses the action layer's synthetic input on a connection of its own.
class XTestSystemPointer final : public SystemPointer {
public:
    explicit XTestSystemPointer(QByteArray displayName = {});

    std::optional<QPointF> location() override;
    bool moveTo(QPointF point) override;

private:
    X11SyntheticInput input;
};
