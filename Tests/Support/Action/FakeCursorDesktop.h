// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/cursor/CursorDesktop.h"

// A desktop set up by a test: a pointer that stays where it is put, one 1280x800 screen unless told
// otherwise, 60 frames a second, and counts of the windows brought to the front and of syncs.
class FakeCursorDesktop final : public CursorDesktop {
public:
    QPointF pointerAt {400, 300};
    std::vector<QRectF> screenFrames {QRectF(0, 0, 1280, 800)};
    double rate = 60;
    std::chrono::milliseconds repaint {0};
    int syncs = 0;
    int broughtToFront = 0;

    QPointF pointer() override { return pointerAt; }
    std::vector<QRectF> screens() override { return screenFrames; }
    double refreshRate() override { return rate; }
    void bringToFront(QWidget&) override { ++broughtToFront; }
    std::chrono::milliseconds sync() override
    {
        ++syncs;
        return repaint;
    }
};
