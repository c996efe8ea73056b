// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QUrl>

#include <optional>

// The border of every web view that shows the brain's pages: they navigate only within the brain's origin
// (http://127.0.0.1:<port>); a followed https link leaves for the user's browser; everything else is refused.
namespace NavigationBorder {

enum class Verdict { allow, openInBrowser, refuse };

// The origin of a brain address: http on 127.0.0.1 with an explicit port; nothing for any other address.
std::optional<QUrl> brainOrigin(const QUrl& base);
// Whether `url` lies in that origin (which may be absent: then nothing does).
bool isBrainOrigin(const QUrl& url, const std::optional<QUrl>& origin);
// `followedLink`: the user (or the page for the user) followed a link or opened a new window; only then does
// an https address in the main frame go to the browser. about:blank and about:srcdoc frames stay (they take
// their parent's origin).
Verdict decide(const QUrl& url, const std::optional<QUrl>& origin, bool isMainFrame, bool followedLink);

} // namespace NavigationBorder
