// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/NavigationBorder.h"

// Sorts addresses by scheme, host and port. brainOrigin reduces a base address to a bare origin,
// isBrainOrigin matches addresses against it, and decide tries that match first, then the two
// about: pages, then the https exit, and refuses what remains.
std::optional<QUrl> NavigationBorder::brainOrigin(const QUrl& base)
{
    // A missing port reads as -1, so it fails the same test as port 0.
    if (!base.isValid() || base.scheme() != u"http" || base.host() != u"127.0.0.1" || base.port() < 1)
        return std::nullopt;
    QUrl origin;
    origin.setScheme(QStringLiteral("http"));
    origin.setHost(QStringLiteral("127.0.0.1"));
    origin.setPort(base.port());
    return origin;
}

bool NavigationBorder::isBrainOrigin(const QUrl& url, const std::optional<QUrl>& origin)
{
    // An address without a port counts as port 80.
    return origin && url.isValid() && url.scheme() == u"http" && url.host() == u"127.0.0.1"
        && url.port(80) == origin->port();
}

NavigationBorder::Verdict NavigationBorder::decide(
    const QUrl& url, const std::optional<QUrl>& origin, bool isMainFrame, bool followedLink)
{
    if (isBrainOrigin(url, origin))
        return Verdict::allow;
    if (url.scheme() == u"about" && (url.path() == u"blank" || url.path() == u"srcdoc"))
        return Verdict::allow;
    if (isMainFrame && followedLink && url.scheme() == u"https" && !url.host().isEmpty())
        return Verdict::openInBrowser;
    return Verdict::refuse;
}
