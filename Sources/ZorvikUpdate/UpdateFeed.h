// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"
#include "ZorvikUpdate/BundleInfo.h"
#include "ZorvikUpdate/UpdateCheck.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Where the update feed is and what is running; reads the feed and answers whether it offers something
// newer. An immutable value, safe to copy to any thread.
class UpdateFeed {
public:
    // Reads an address; nothing means the read failed. Must be callable from any thread.
    using Fetch = std::function<QFuture<std::optional<QByteArray>>(const QUrl&)>;

    UpdateFeed(std::optional<QUrl> feedURL, QString currentBuild, QString currentShortVersion, QString systemVersion,
        Fetch fetch);

    // From the application's information keys and the running system's version (read from os-release
    // unless given). A feed address that is missing, empty or no URL leaves the feed without one.
    static UpdateFeed fromBundle(const BundleInfo& bundle, Fetch fetch);
    static UpdateFeed fromBundle(const BundleInfo& bundle, Fetch fetch, QString systemVersion);

    // Reads over the network on a thread of its own (see NetworkFetch), timing out through `clock`.
    static Fetch networkFetch(Clock& clock = Clock::system());

    const std::optional<QUrl>& feedURL() const { return address; }
    // Whether there is a feed to check at all: an address, and one that may be used (https).
    bool isUsable() const;
    const QString& currentBuild() const { return build; }
    const QString& currentShortVersion() const { return shortVersion; }
    const QString& systemVersion() const { return system; }

    // Reads the feed once; the fetch's answer is parsed and judged on the thread pool. Every failure (no
    // usable address, no answer, nothing readable in it) is `unknown` and is logged; the future always
    // ends with a result.
    QFuture<UpdateCheck::Result> check() const;

private:
    std::optional<QUrl> address;
    QString build;
    QString shortVersion;
    QString system;
    Fetch fetch;
};
