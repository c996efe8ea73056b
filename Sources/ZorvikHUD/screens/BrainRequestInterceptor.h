// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <mutex>
#include <optional>

// Puts the bearer credential on a page's requests to the brain's origin, and on no others, so a page load
// that the page itself repeats (a reload, a link within the brain) still carries it and the token never
// travels anywhere else.
class BrainRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // `authorization` is the whole header value ("Bearer …"); empty: no header.
    void configure(const std::optional<QUrl>& origin, const QByteArray& authorization);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    std::mutex lock;
    std::optional<QUrl> origin;
    QByteArray authorization;
};
