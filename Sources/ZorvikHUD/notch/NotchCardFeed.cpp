// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchCardFeed.h"

#include <algorithm>

// Compares each card list with the remembered proposal and finished ids. apply and retire change
// the proposal and let settle turn the difference from the earlier one into a change, while notice
// picks the receipt separately.
NotchCardFeed::Change NotchCardFeed::apply(const QList<ActionCardSpec>& cards)
{
    const std::optional<ActionCardSpec> previous = proposed;
    if (proposed && !holds(cards, proposed->id))
        proposed.reset();
    for (const ActionCardSpec& card : cards) {
        if (card.state == ActionCardState::proposed)
            proposed = card;
        else if (proposed && proposed->id == card.id)
            proposed.reset();
    }
    return settle(previous);
}

bool NotchCardFeed::holds(const QList<ActionCardSpec>& cards, const QString& id)
{
    return std::any_of(cards.cbegin(), cards.cend(),
        [&id](const ActionCardSpec& card) { return card.id == id && card.state != ActionCardState::cleared; });
}

std::optional<ActionCardSpec> NotchCardFeed::notice(const QList<ActionCardSpec>& cards)
{
    std::optional<ActionCardSpec> answer;
    for (const ActionCardSpec& card : cards) {
        switch (ActionCardState::Value(card.state)) {
        case ActionCardState::cleared:
        case ActionCardState::proposed:
            break;
        case ActionCardState::pending:
            // Stops a late pending entry from reopening a finished card, even within one list:
            // done, then pending, still answers the done one.
            if (!finishedIds.contains(card.id))
                answer = card;
            break;
        case ActionCardState::done:
        case ActionCardState::failed:
        case ActionCardState::unconfirmed:
            answer = card;
            rememberFinished(card.id);
            break;
        }
    }
    return answer;
}

NotchCardFeed::Change NotchCardFeed::retire(const QString& id)
{
    const std::optional<ActionCardSpec> previous = proposed;
    if (proposed && proposed->id == id)
        proposed.reset();
    return settle(previous);
}

// Compares whole cards, so a proposal with the same id but other content is shown again.
NotchCardFeed::Change NotchCardFeed::settle(const std::optional<ActionCardSpec>& previous) const
{
    if (!proposed)
        return previous ? Change::retire() : Change::unchanged();
    if (previous == proposed)
        return Change::unchanged();
    return Change::show(*proposed);
}

void NotchCardFeed::rememberFinished(const QString& id)
{
    // Moves a repeated id to the newest end instead of storing it twice; a seventeenth id pushes
    // out the oldest.
    finishedIds.removeOne(id);
    finishedIds.append(id);
    if (finishedIds.size() > finishedLimit)
        finishedIds.removeFirst();
}
