// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

#include <functional>

// Tells when another application becomes the active one.
class AppActivations {
public:
    using Registration = quint64;

    virtual ~AppActivations() = default;

    // `onActivation` runs on the main thread at every activation until its registration is removed.
    virtual Registration add(std::function<void()> onActivation) = 0;
    virtual void remove(Registration registration) = 0;
};
