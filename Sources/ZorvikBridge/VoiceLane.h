// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// The lane a turn is answered in: the realtime speech-to-speech session, or the brain ("classic"), which can
// look at, act on and remember things of the user's machine.
enum class VoiceLane { realtime, classic };

inline QString rawValue(VoiceLane lane)
{
    return lane == VoiceLane::realtime ? QStringLiteral("realtime") : QStringLiteral("classic");
}
