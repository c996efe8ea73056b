// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/UrlOpener.h"

#include <QList>

// Records the addresses (and folders, as file addresses) the application hands to the desktop instead of
// opening them. Folders count as opened unless `foldersOpen` is false.
class RecordingUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override;
    void openFolder(const QString& path, std::function<void(bool opened)> done) override;

    QList<QUrl> opened;
    bool foldersOpen = true;
};
