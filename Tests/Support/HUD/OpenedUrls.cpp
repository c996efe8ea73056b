// SPDX-License-Identifier: Apache-2.0

#include "HUD/OpenedUrls.h"

#include <QDesktopServices>

// Claims the given URL schemes for as long as the object lives and collects what is opened in
// `urls`.
OpenedUrls::OpenedUrls(const QStringList& schemes)
    : schemes(schemes)
{
    // The handler is looked up by name, so `open` must remain an invokable slot under that name.
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedUrls::~OpenedUrls()
{
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void OpenedUrls::open(const QUrl& url)
{
    urls.append(url);
}
