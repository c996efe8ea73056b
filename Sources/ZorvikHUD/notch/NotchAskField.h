// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/design/PaddedAskCell.h"

#include <functional>

// The ask field of the notch dashboard: a click claims the keyboard for the panel first (the panel does not
// otherwise take it), so the first click already places the insertion point.
class NotchAskField : public PaddedAskCell {
    Q_OBJECT

public:
    using PaddedAskCell::PaddedAskCell;

    std::function<void()> onClaimFocus;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
