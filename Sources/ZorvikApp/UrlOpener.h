// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QUrl>

// Hands an address to the desktop, which opens it with the user's default handler (for a web page, the
// browser). What the handler does with it is not reported back.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
};
