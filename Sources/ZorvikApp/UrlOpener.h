// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Hands an address to the desktop, which opens it with the user's default handler (for a web page, the
// browser). What the handler does with it is not reported back.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
    // Shows a folder with the desktop's file manager; `done` is told on the main thread, once, whether that
    // worked (false: nothing on this desktop could open it).
    virtual void openFolder(const QString& path, std::function<void(bool opened)> done) = 0;
};
