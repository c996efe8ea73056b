// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/StateProbe.h"

#include <QString>

// What to do about the listener on the brain's port after each reconnect attempt has read the brain's state:
// carry on, leave a refusing brain alone (development builds), clear the port once, give up, or (a brain
// failing with a server error) count the attempt as failed. It only decides; the coordinator acts.
struct OrphanBrainGate {
    enum class Verdict { proceed, unchanged, tolerate, evict, surrender, retry };

    // The sentence the coordinator logs and shows when it gives up.
    static const QString& surrenderSentence();

    bool releaseBuild = true; // a refusing brain may be evicted
    // The one allowed eviction has been used and no brain has answered with this launch's token since.
    bool evictionSpent = false;

    explicit OrphanBrainGate(bool releaseBuild)
        : releaseBuild(releaseBuild)
    {
    }

    Verdict decide(const StateProbe& probe);

    bool operator==(const OrphanBrainGate&) const = default;
};
