// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/BrainError.h"
#include "ZorvikBridge/records/BrainReply.h"

#include <variant>

// The result of a command request: the brain's reply, or the error that stands in its place.
class CommandOutcome {
public:
    CommandOutcome(BrainReply reply)
        : value(std::move(reply))
    {
    }
    CommandOutcome(BrainError error)
        : value(std::move(error))
    {
    }

    bool hasReply() const { return std::holds_alternative<BrainReply>(value); }
    explicit operator bool() const { return hasReply(); }

    // Only when hasReply().
    const BrainReply& reply() const { return std::get<BrainReply>(value); }
    // Only when !hasReply().
    const BrainError& error() const { return std::get<BrainError>(value); }

    bool operator==(const CommandOutcome&) const = default;

private:
    std::variant<BrainReply, BrainError> value;
};
