// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikPlatform/linux/X11Desktop.h"

#include <QByteArray>

#include <memory>
#include <mutex>

// One display's desktop over a live connection, shared by the threads that read it and reopened when the
// server went away. Safe to call from any thread.
class X11DesktopSource {
public:
    explicit X11DesktopSource(QByteArray displayName = {});

    // Nothing while no server answers.
    std::shared_ptr<X11Desktop> desktop();

private:
    const QByteArray displayName;
    std::mutex lock;
    std::shared_ptr<X11Desktop> current;
};
