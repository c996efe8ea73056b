// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/realtime/RealtimeSessionKind.h"

#include <chrono>

// When an idle realtime session is hung up.
namespace RealtimeIdle {

constexpr std::chrono::seconds explicitSession {300};
constexpr std::chrono::seconds usedHandoff {120};
constexpr std::chrono::seconds unusedHandoff {45};

enum class Verdict { hold, hangUp };

std::chrono::seconds deadline(RealtimeSessionKind kind, bool used);
// Never hangs up while a manual user turn of the session is open.
Verdict decide(std::chrono::milliseconds idleFor, RealtimeSessionKind kind, bool used, bool userTurnOpen);

} // namespace RealtimeIdle
