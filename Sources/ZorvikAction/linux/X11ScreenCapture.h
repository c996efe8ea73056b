// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/ScreenCapture.h"

#include <QByteArray>

// The whole X screen read in-process (what the compositor shows, when one runs) and encoded as PNG in
// memory; no file is involved.
class X11ScreenCapture final : public ScreenCapture {
public:
    explicit X11ScreenCapture(QByteArray displayName = {});

    std::optional<QByteArray> capturePng() override;

private:
    QByteArray displayName;
};
