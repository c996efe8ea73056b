// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QWidget>

// The borderless, see-through panel that floats above everything at the top of the screen and holds the notch
// dashboard's view. It stays out of the task bar and off the window cycle, and takes the keyboard only when
// its owner hands it over (for the ask field or a hosted screen). It shows on every workspace.
class NotchDashboardWindow : public QWidget {
    Q_OBJECT

public:
    // `frame` in global coordinates.
    explicit NotchDashboardWindow(const QRect& frame);

    // Clicks go through the window to what lies below it (outside the dashboard's shape).
    void setClickThrough(bool through);
    bool isClickThrough() const { return clickThrough; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool clickThrough = false;
};
