// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/BrainState.h"

#include <optional>

// What reading the brain's state came to: the brain answered with a state we can read, the listener on the
// port refused this launch's token, it failed with a server error (5xx), or anything else (no answer, another
// status, an unreadable state).
struct StateProbe {
    enum class Kind { answered, unauthorized, unreachable, faulted };

    Kind kind = Kind::unreachable;
    std::optional<BrainState> state {}; // present exactly when answered

    static StateProbe answered(BrainState state) { return {Kind::answered, std::move(state)}; }
    static StateProbe unauthorized() { return {Kind::unauthorized, std::nullopt}; }
    static StateProbe unreachable() { return {Kind::unreachable, std::nullopt}; }
    static StateProbe faulted() { return {Kind::faulted, std::nullopt}; }

    bool operator==(const StateProbe&) const = default;
};
