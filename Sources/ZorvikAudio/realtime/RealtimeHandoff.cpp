// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/RealtimeHandoff.h"

#include "ZorvikAudio/SpaceTrimmed.h"

#include <array>

namespace RealtimeHandoff {

namespace {

// reasonFromRawValue searches only this list, so a new Reason must be added here as well as in
// rawValue; otherwise its text would not be read back.
constexpr std::array allReasons {Reason::notRealtimeLane, Reason::sessionAlreadyLive, Reason::laneUnavailable,
    Reason::lastSessionWentUnused, Reason::firstRunTutorial};

bool truthy(const QString& value)
{
    // Letter case does not matter, so "On" and "TRUE" count. Any other word, "2" or an empty value
    // included, is false.
    const QString word = spaceTrimmed(value).toLower();
    return word == u"1" || word == u"true" || word == u"yes" || word == u"on";
}

} // namespace

QString rawValue(Reason reason)
{
    switch (reason) {
    case Reason::notRealtimeLane:
        return QStringLiteral("notRealtimeLane");
    case Reason::sessionAlreadyLive:
        return QStringLiteral("sessionAlreadyLive");
    case Reason::laneUnavailable:
        return QStringLiteral("laneUnavailable");
    case Reason::lastSessionWentUnused:
        return QStringLiteral("lastSessionWentUnused");
    case Reason::firstRunTutorial:
        return QStringLiteral("firstRunTutorial");
    }
    // The switch has no default, so that compilers can warn about an unhandled Reason; reaching
    // this point is undefined behaviour.
    Q_UNREACHABLE();
}

std::optional<Reason> reasonFromRawValue(const QString& raw)
{
    for (Reason reason : allReasons) {
        if (rawValue(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

Verdict decide(bool laneIsRealtime, TurnSource source, bool available, bool live, bool handsFree, bool coolingDown,
    bool firstRunHoldsInput)
{
    // Comes before the lane check, so a live session is the reason given even when the lane is not
    // realtime.
    if (live)
        return StayClassic {Reason::sessionAlreadyLive};
    if (!laneIsRealtime)
        return StayClassic {Reason::notRealtimeLane};
    if (firstRunHoldsInput)
        return StayClassic {Reason::firstRunTutorial};
    if (!available)
        return StayClassic {Reason::laneUnavailable};
    if (coolingDown)
        return StayClassic {Reason::lastSessionWentUnused};
    // Only a hands-free turn that was not typed gives false here, leaving the end of speech to be
    // detected by the session.
    return Open {!handsFree || source == TurnSource::typed};
}

bool coolingDown(std::optional<std::chrono::steady_clock::time_point> closedUnusedAt,
    std::chrono::steady_clock::time_point now, std::chrono::milliseconds cooldown)
{
    // The bound is exclusive: with a cooldown of 600 s, 599 s still counts as cooling down and 600
    // s does not. Without a recorded close the answer is false.
    return closedUnusedAt && now - *closedUnusedAt < cooldown;
}

bool handsFree(const QProcessEnvironment& env)
{
    static const QString primary = QStringLiteral("HALVO_REALTIME_HANDSFREE");
    static const QString fallback = QStringLiteral("HALVO_REALTIME");
    // Presence decides, not the value: HALVO_REALTIME_HANDSFREE=0 gives false even when
    // HALVO_REALTIME=1.
    if (env.contains(primary))
        return truthy(env.value(primary));
    if (env.contains(fallback))
        return truthy(env.value(fallback));
    return false;
}

} // namespace RealtimeHandoff
