// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/PanelFocus.h"

#include <memory>
#include <optional>

class X11Desktop;

// Takes the keyboard for a panel and hands it back to the application window that had it, through the window
// manager when one runs (its active window) and directly otherwise.
class X11PanelFocus final : public PanelFocus {
public:
    X11PanelFocus();
    ~X11PanelFocus() override;

    void take(QWidget* window) override;
    void giveBack() override;

private:
    std::unique_ptr<X11Desktop> desktop;
    std::optional<unsigned int> previous;
};
