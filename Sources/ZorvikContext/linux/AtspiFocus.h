// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContract/FocusInfo.h"
#include "ZorvikContract/SelectionInfo.h"

#include <chrono>
#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;

// The focused element of an application read through AT-SPI, in the accessibility vocabulary the rest of the
// system uses ("AXTextField", "AXButton", …). Call on the accessibility session's thread only. A password
// field gives its role and nothing else: no value, no placeholder, no selection.
namespace AtspiFocus {

using Deadline = std::chrono::steady_clock::time_point;

// The element with keyboard focus in the application of `pid`, with a reference for the caller.
AtspiAccessible* focusedElement(qint32 pid, Deadline deadline);

// The role in the accessibility vocabulary; the platform's own role name for roles it has no word for.
std::optional<QString> role(AtspiAccessible* element);
std::optional<FocusInfo> focus(AtspiAccessible* element, Deadline deadline);
std::optional<SelectionInfo> selection(AtspiAccessible* element, Deadline deadline);

} // namespace AtspiFocus
