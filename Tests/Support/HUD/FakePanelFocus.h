// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/PanelFocus.h"

#include <QPointer>
#include <QWidget>

// Records who took the keyboard and when it was given back.
class FakePanelFocus final : public PanelFocus {
public:
    QPointer<QWidget> holder;
    int takes = 0;
    int givenBack = 0;

    void take(QWidget* window) override
    {
        ++takes;
        holder = window;
    }

    void giveBack() override
    {
        ++givenBack;
        holder.clear();
    }
};
