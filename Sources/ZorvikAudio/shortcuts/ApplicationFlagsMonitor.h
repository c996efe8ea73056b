// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/FlagsMonitor.h"

#include <QObject>

// The modifier keys of key events sent to this application's own windows, seen by an application-wide event
// filter that lets every event through.
class ApplicationFlagsMonitor final : public QObject, public FlagsMonitor {
    Q_OBJECT

public:
    // Main thread only; nothing without an application object.
    static FlagsMonitorFactory factory();

    explicit ApplicationFlagsMonitor(Handler handler);
    ~ApplicationFlagsMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler handler;
};
