// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// The assistant's overlay cursor as the action layer drives it. Points are global top-left coordinates;
// every call may come from any thread.
class VirtualCursor {
public:
    virtual ~VirtualCursor() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void move(double x, double y) = 0;
    virtual void point(double x, double y, const QString& label, bool isTypeTarget);
    virtual void setActivity(const QString& activity);
    virtual void clearPoints();
    // Takes the orb and its bubble off the screen while our own screen capture runs (returning once they are
    // gone), and puts them back as they were afterwards.
    virtual void setHiddenForCapture(bool hidden);
};
