// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContract/AppInfo.h"
#include "ZorvikContract/ClipboardInfo.h"
#include "ZorvikContract/FocusInfo.h"
#include "ZorvikContract/PermissionStatus.h"
#include "ZorvikContract/SelectionInfo.h"
#include "ZorvikContract/WindowInfo.h"

#include <optional>

// Six independent reads of what the user has in front of them. Each is synchronous, only reads, and never
// fails: what cannot be read is absent. Reads may come from any thread.
class Perceiving {
public:
    virtual ~Perceiving() = default;

    virtual PermissionStatus permissions() = 0;
    virtual std::optional<AppInfo> frontApp() = 0;
    // The focused window of the application with that process id.
    virtual std::optional<WindowInfo> window(qint32 forPid) = 0;
    virtual std::optional<FocusInfo> focus() = 0;
    virtual std::optional<SelectionInfo> selection() = 0;
    // The text itself only when `includeText` is set.
    virtual ClipboardInfo clipboard(bool includeText) = 0;
};
