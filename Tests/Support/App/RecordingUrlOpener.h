// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/UrlOpener.h"

#include <QList>

// Records the addresses the application hands to the desktop instead of opening them.
class RecordingUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override;

    QList<QUrl> opened;
};
