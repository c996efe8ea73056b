#pragma once

#include "ZorvikHUD/PointerWatch.h"

#include <QObject>

#include <functional>
#include <vector>

class QSocketNotifier;
struct _XDisplay;

// Pointer moves from the X server's raw motion events (XInput 2), on a connection of its own: the server sends
// them whichever window the pointer is over and whoever holds a grab, and nothing is polled.
class X11PointerWatch final : public QObject, public PointerWatch {
    Q_OBJECT

public:
    X11PointerWatch();
    ~X11PointerWatch() override;

    bool start(std::function<void()> moved) override;

private:
    bool open();
    void drain();

    _XDisplay* display = nullptr;
    int opcode = 0;
    QSocketNotifier* notifier = nullptr;
    std::vector<std::function<void()>> listeners;
};
