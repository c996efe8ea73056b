// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/UrlOpener.h"

// Opens addresses through the desktop's default handlers (xdg-open or the desktop portal).
class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override;
};
