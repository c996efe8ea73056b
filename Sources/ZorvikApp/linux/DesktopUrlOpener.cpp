// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/linux/DesktopUrlOpener.h"

#include <QDesktopServices>

void DesktopUrlOpener::open(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}
