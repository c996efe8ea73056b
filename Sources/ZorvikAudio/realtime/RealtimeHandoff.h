// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/TurnSource.h"

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

// Whether the conversation goes on in a realtime session after a classic turn, and whether that session takes
// push-to-talk turns or detects the end of speech itself. Pure: the caller holds every fact.
namespace RealtimeHandoff {

enum class Reason { notRealtimeLane, sessionAlreadyLive, laneUnavailable, lastSessionWentUnused, firstRunTutorial };

QString rawValue(Reason reason);
std::optional<Reason> reasonFromRawValue(const QString& raw);

struct StayClassic {
    Reason reason;
    bool operator==(const StayClassic&) const = default;
};

struct Open {
    bool manualTurns;
    bool operator==(const Open&) const = default;
};

using Verdict = std::variant<StayClassic, Open>;

// After a hand-off session closed without being used, no hand-off opens for this long.
constexpr std::chrono::seconds unusedCooldown {600};

// The first matching rule wins: a live session, then the lane, the first-run tutorial, availability and the
// cooldown; otherwise open, with manual turns unless hands-free (a typed turn always keeps manual turns).
Verdict decide(bool laneIsRealtime, TurnSource source, bool available, bool live, bool handsFree, bool coolingDown,
    bool firstRunHoldsInput);

// True while less than `cooldown` has passed since an unused hand-off session closed.
bool coolingDown(std::optional<std::chrono::steady_clock::time_point> closedUnusedAt,
    std::chrono::steady_clock::time_point now, std::chrono::milliseconds cooldown);

// HALVO_REALTIME_HANDSFREE when it is set (truthy or not), else HALVO_REALTIME, else false.
bool handsFree(const QProcessEnvironment& env);

} // namespace RealtimeHandoff
