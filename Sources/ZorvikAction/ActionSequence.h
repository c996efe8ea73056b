#pragma once

#include "ZorvikAction/Acting.h"

#include <functional>
#include <vector>

// Carries out one reply's actions in order. An action that a safety rule held back ends the run: nothing
// after it is done (the later actions were planned on the assumption that it happened), and its sentence
// is what the user has to hear. Failed actions do not end the run.
namespace ActionSequence {

using Step = std::function<ActionOutcome(Acting&)>;

struct Result {
    // One outcome per step that ran, in order.
    std::vector<ActionOutcome> outcomes;
    // The sentence of the action that was held back, when one was.
    std::optional<QString> refusal;
    // How many steps did not run because of it.
    int skipped = 0;
};

Result run(Acting& actor, const std::vector<Step>& steps);

} // namespace ActionSequence
