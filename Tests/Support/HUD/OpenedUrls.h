// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Catches what the display asks the desktop to open, per scheme, instead of starting a browser.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    explicit OpenedUrls(const QStringList& schemes = {QStringLiteral("https"), QStringLiteral("http")});
    ~OpenedUrls() override;

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);

private:
    QStringList schemes;
};
