// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/GuidePointRelay.h"

// Keeps the points already shown from polls so that the reply does not show them twice. Call
// beginTurn() first, then fromPoll() for each poll, and fromReply() last, which uses up the
// matches it finds.
void GuidePointRelay::beginTurn()
{
    flown.clear();
}

QList<GuidePoint> GuidePointRelay::fromPoll(const QList<GuidePoint>& points)
{
    flown.append(points);
    return points;
}

QList<GuidePoint> GuidePointRelay::fromReply(const QList<GuidePoint>& points)
{
    QList<GuidePoint> fresh;
    for (const GuidePoint& point : points) {
        const auto match = std::find_if(
            flown.begin(), flown.end(), [&point](const GuidePoint& candidate) { return matches(candidate, point); });
        // Erasing the match makes it count once: with one A flown, a reply of A, A still yields
        // the second A.
        if (match != flown.end())
            flown.erase(match);
        else
            fresh.append(point);
    }
    return fresh;
}

bool GuidePointRelay::matches(const GuidePoint& flown, const GuidePoint& reply)
{
    if (flown.kind.toLower() != reply.kind.toLower())
        return false;
    const QString flownLabel = flown.label.trimmed().toLower();
    const QString replyLabel = reply.label.trimmed().toLower();
    if (!flownLabel.isEmpty() || !replyLabel.isEmpty())
        return flownLabel == replyLabel;
    return flown.x == reply.x && flown.y == reply.y && flown.screenX == reply.screenX && flown.screenY == reply.screenY;
}
