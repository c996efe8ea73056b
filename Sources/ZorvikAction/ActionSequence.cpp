#include "ZorvikAction/ActionSequence.h"

namespace ActionSequence {

Result run(Acting& actor, const std::vector<Step>& steps)
{
    Result result;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ActionOutcome outcome = steps[i](actor);
        const bool heldBack = outcome.needsConfirmation;
        result.outcomes.push_back(std::move(outcome));
        if (heldBack) {
            result.refusal = result.outcomes.back().detail;
            result.skipped = int(steps.size() - i - 1);
            break;
        }
    }
    return result;
}

} // namespace ActionSequence
