// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContext/AppActivations.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;
class X11Desktop;

// Activations as an EWMH window manager announces them: a change of the root window's _NET_ACTIVE_WINDOW
// to a window of another process. Watched on a connection of its own from the main thread, where it must be
// made and used. Without a window manager (or without an X server) nothing is announced.
class X11AppActivations final : public AppActivations {
public:
    explicit X11AppActivations(QByteArray displayName = {});
    ~X11AppActivations() override;

    Registration add(std::function<void()> onActivation) override;
    void remove(Registration registration) override;

private:
    void readEvents();
    std::optional<qint32> activePid();

    std::shared_ptr<X11Desktop> desktop;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<Registration, std::function<void()>> callbacks;
    Registration next = 1;
    std::optional<qint32> lastPid;
};
