// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/HotkeyStatus.h"

// Words the announcement with the shortcut names and permission; without an announcement there is
// no line.
std::optional<QString> HotkeyStatus::line() const
{
    if (!announcement)
        return std::nullopt;
    return HotkeyArming::line(*announcement, keys, permission);
}
