// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/cards/ActionCardSpec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The notch dashboard's memory of the brain's action cards. For each card list it answers what to do with the
// decision card (show a new proposal, retire the old one, or nothing) and which card, if any, to show as a
// receipt. A plain value; main thread.
class NotchCardFeed {
public:
    struct Change {
        enum class Kind { show, unchanged, retire };
        Kind kind = Kind::unchanged;
        std::optional<ActionCardSpec> card; // for `show`

        static Change show(ActionCardSpec card) { return {Kind::show, std::move(card)}; }
        static Change unchanged() { return {}; }
        static Change retire() { return {Kind::retire, std::nullopt}; }
        bool operator==(const Change&) const = default;
    };

    // How many finished card ids are remembered.
    static constexpr qsizetype finishedLimit = 16;

    // The latest proposed card of the list becomes the proposal; a later entry with its id in another state
    // ends it, and so does a list that no longer mentions it: the brain has let it go.
    Change apply(const QList<ActionCardSpec>& cards);
    // The last pending or finished card of the list, remembering every finished one; a pending card whose id
    // already finished is not shown again.
    std::optional<ActionCardSpec> notice(const QList<ActionCardSpec>& cards);
    // Drops the proposal when it has that id.
    Change retire(const QString& id);
    // Whether the list still holds the card with that id, in any state but cleared.
    static bool holds(const QList<ActionCardSpec>& cards, const QString& id);

    const std::optional<ActionCardSpec>& proposal() const { return proposed; }
    const QStringList& finished() const { return finishedIds; }

private:
    Change settle(const std::optional<ActionCardSpec>& previous) const;
    void rememberFinished(const QString& id);

    std::optional<ActionCardSpec> proposed;
    QStringList finishedIds; // oldest first
};
