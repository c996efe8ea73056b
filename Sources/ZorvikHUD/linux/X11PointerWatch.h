// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/PointerWatch.h"

#include <QObject>

#include <functional>
#include <vector>

class QSocketNotifier;
struct _XDisplay;

// Pointer moves as the X server records them (the RECORD extension), on connections of its own: every motion
// of every pointer, whichever window it is over, whoever holds a grab, and also motion that other tools
// synthesise (remote desktops, XTest), which raw input events leave out. Nothing is polled.
class X11PointerWatch final : public QObject, public PointerWatch {
    Q_OBJECT

public:
    X11PointerWatch();
    ~X11PointerWatch() override;

    bool start(std::function<void()> moved) override;

private:
    bool open();
    void drain();
    void close();

    _XDisplay* control = nullptr;
    _XDisplay* data = nullptr;
    unsigned long context = 0;
    QSocketNotifier* notifier = nullptr;
    std::vector<std::function<void()>> listeners;

public:
    // Set by the recording callback while replies are processed.
    bool sawMotion = false;
};
