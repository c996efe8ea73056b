// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>

#include <optional>

// The screen as an image.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // A PNG file's bytes showing the whole screen; nothing when it cannot be taken.
    virtual std::optional<QByteArray> capturePng() = 0;
};
