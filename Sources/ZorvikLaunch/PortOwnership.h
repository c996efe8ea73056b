// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikLaunch/PortListeners.h"

#include <functional>
#include <optional>

class PortLister;

// Whether the process listening on the brain's port is the brain the application launched: its child, or a
// descendant of it (an interpreter launcher may run the brain as its own child). Only then is the brain
// trusted with pages and feeds.
namespace PortOwnership {

enum class Owner {
    ours, // every listener is the child or descends from it
    foreign, // some listener does not descend from the child
    nobody, // nobody listens
    unknown, // the listing failed, or a listener's ancestry could not be read
};

// The parent of a process; nothing when it cannot be read.
using ParentLookup = std::function<std::optional<qint32>(qint32 pid)>;

// Pure: judges a listing against the child's pid (nothing when no child runs).
Owner judge(const PortListeners::Answer& listing, std::optional<qint32> child, const ParentLookup& parentOf);

// Lists the port and reads ancestry from the process table under `procRoot`. Blocks: call it off the main
// thread.
Owner check(
    const PortLister& lister, int port, std::optional<qint32> child, const QString& procRoot = QStringLiteral("/proc"));

} // namespace PortOwnership
