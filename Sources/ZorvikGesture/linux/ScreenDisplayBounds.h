// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/DisplayBounds.h"

#include <QObject>

#include <memory>
#include <mutex>

class QScreen;

// The displays as the GUI application knows them, in device pixels (the X root window's space, which synthetic
// pointer events use). The rectangles are read on the main thread whenever a screen comes, goes or changes, so
// that any thread can ask for them without waiting on the main thread.
class ScreenDisplayBounds final : public DisplayBounds {
public:
    // On the main thread, once the GUI application exists.
    ScreenDisplayBounds();
    ~ScreenDisplayBounds() override;

    std::vector<QRectF> activeDisplayBounds() override;

private:
    void watch(QScreen* screen);
    void refresh();

    // Receives the screen signals on the main thread.
    QObject* context;
    std::mutex lock;
    std::vector<QRectF> bounds;
};
