// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/UrlOpener.h"

// Opens addresses through the desktop's default handlers (xdg-open or the desktop portal).
class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override;
    // Runs xdg-open, whose exit status is the only word on whether anything could show the folder: it fails
    // when no handler is set up. A file manager that keeps xdg-open waiting until it closes counts as opened.
    void openFolder(const QString& path, std::function<void(bool opened)> done) override;
};
