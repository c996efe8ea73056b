// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Reader of the update feed: an RSS document whose "item" elements announce one release each, with the
// release details under the literal prefix "sparkle:". What cannot be read is left out; parsing never fails.
namespace Appcast {

// One release announced by the feed. Every item that `parse` returns has a short version or a build.
struct Item {
    QString shortVersion;
    QString build;
    std::optional<QUrl> downloadURL;
    std::optional<QString> minimumSystemVersion;
    std::optional<QString> releaseNotes;

    friend bool operator==(const Item&, const Item&) = default;
};

// Larger documents are not read at all: a real feed is a few kilobytes, and the reader runs on whatever
// a server chose to send.
inline constexpr qsizetype maximumSize = 8 * 1024 * 1024;
// Elements nested deeper than this end the reading like a malformed part: a feed needs four or five
// levels, and every open level costs the reader memory.
inline constexpr int maximumDepth = 256;

// The usable items of the document, in document order. A malformed or too deeply nested document yields
// the items completed before the fault; bytes that are not XML, an empty or oversized input, or a document
// type declaration (whose entities could expand without bound) yield none.
QList<Item> parse(QByteArrayView document);

} // namespace Appcast
