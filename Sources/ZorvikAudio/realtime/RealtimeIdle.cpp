// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/RealtimeIdle.h"

namespace RealtimeIdle {

// `used` matters only for a hand-off; an explicit session gets 300 seconds either way.
std::chrono::seconds deadline(RealtimeSessionKind kind, bool used)
{
    if (kind == RealtimeSessionKind::explicit_)
        return explicitSession;
    return used ? usedHandoff : unusedHandoff;
}

Verdict decide(std::chrono::milliseconds idleFor, RealtimeSessionKind kind, bool used, bool userTurnOpen)
{
    if (userTurnOpen)
        return Verdict::hold;
    // The deadline itself counts: an unused hand-off holds at 44999 ms and hangs up at 45000.
    return idleFor >= deadline(kind, used) ? Verdict::hangUp : Verdict::hold;
}

} // namespace RealtimeIdle
