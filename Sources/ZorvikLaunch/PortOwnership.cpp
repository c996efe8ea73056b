// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/PortOwnership.h"

#include "ZorvikLaunch/PortLister.h"
#include "ZorvikLaunch/linux/ProcFs.h"

namespace PortOwnership {
namespace {

// Far deeper than any real process tree; stops a walk through a corrupt or changing table.
constexpr int ancestryLimit = 1024;

// unreadable means that the walk up the parents could not be completed, which judge must not take
// for a no.
enum class Descent { yes, no, unreadable };

// A process counts as its own descendant. With ancestor 20 and pid 30 whose parent is 20, the
// first step compares 30 and the second finds 20.
Descent descends(qint32 pid, qint32 ancestor, const ParentLookup& parentOf)
{
    qint32 current = pid;
    for (int step = 0; step < ancestryLimit; ++step) {
        if (current == ancestor)
            return Descent::yes;
        // Pid 1 is the top of the process tree, so the ancestor can no longer turn up.
        if (current <= 1)
            return Descent::no;
        const std::optional<qint32> parent = parentOf(current);
        if (!parent)
            return Descent::unreadable;
        current = *parent;
    }
    // The limit ran out, as it would if the parents formed a loop, so nothing is proved either
    // way.
    return Descent::unreadable;
}

} // namespace

Owner judge(const PortListeners::Answer& listing, std::optional<qint32> child, const ParentLookup& parentOf)
{
    if (listing.kind == PortListeners::Answer::Kind::unknown)
        return Owner::unknown;
    if (listing.pids.isEmpty())
        return Owner::nobody;
    // Somebody listens but there is no usable child. Pid 1 is refused because orphans are commonly
    // reparented to it, and they would then pass as ours.
    if (!child || *child <= 1)
        return Owner::foreign;
    bool undecided = false;
    for (const qint32 pid : listing.pids) {
        switch (descends(pid, *child, parentOf)) {
        case Descent::yes:
            break;
        case Descent::no:
            // One stray listener settles it, even after an undecided one, so foreign outranks
            // unknown.
            return Owner::foreign;
        case Descent::unreadable:
            undecided = true;
            break;
        }
    }
    return undecided ? Owner::unknown : Owner::ours;
}

Owner check(const PortLister& lister, int port, std::optional<qint32> child, const QString& procRoot)
{
    const ProcFs procFs(procRoot);
    // Parents are looked up after the listing, one table read for each step of a walk.
    return judge(lister.listeners(port), child, [&](qint32 pid) { return procFs.parentOf(pid); });
}

} // namespace PortOwnership
