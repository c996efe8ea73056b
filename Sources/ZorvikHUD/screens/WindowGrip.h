// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QWidget>

// A strip along the top edge of a screen window that moves the window when dragged, so the page below it
// can fill the whole window. It draws nothing.
class WindowGrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 28;

    explicit WindowGrip(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
