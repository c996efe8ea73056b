// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/OrphanBrainGate.h"

// Maps each probe to a verdict, with evictionSpent as the memory between calls: in a release build
// the first refusal evicts and the next surrenders, until an answered probe allows an eviction
// again.
const QString& OrphanBrainGate::surrenderSentence()
{
    static const QString sentence = QStringLiteral(
        "Another Zorvik brain is holding the connection and won't answer this app. Quit any other copy of Zorvik, "
        "then choose Retry.");
    return sentence;
}

OrphanBrainGate::Verdict OrphanBrainGate::decide(const StateProbe& probe)
{
    switch (probe.kind) {
    case StateProbe::Kind::answered:
        evictionSpent = false;
        return Verdict::proceed;
    case StateProbe::Kind::unreachable:
        return Verdict::unchanged;
    case StateProbe::Kind::faulted:
        return Verdict::retry;
    case StateProbe::Kind::unauthorized:
        break;
    }
    if (!releaseBuild)
        return Verdict::tolerate;
    if (evictionSpent)
        return Verdict::surrender;
    // Spent as soon as the verdict is given, whether or not the eviction then succeeds.
    evictionSpent = true;
    return Verdict::evict;
}
