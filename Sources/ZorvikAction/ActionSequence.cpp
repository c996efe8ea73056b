// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/ActionSequence.h"

#include <QPromise>
#include <QThreadPool>

namespace ActionSequence {

std::optional<QString> Result::told() const
{
    // The refusal wins even when an earlier step failed, because it is what ended the run.
    if (refusal)
        return refusal;
    for (const ActionOutcome& outcome : outcomes) {
        if (!outcome.ok)
            return outcome.detail;
    }
    return std::nullopt;
}

Result run(Acting& actor, const std::vector<Step>& steps, const CancelToken& token)
{
    Result result;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (token.isCancelled()) {
            result.interrupted = true;
            // The step about to run counts as skipped too: cancelled before the third of five
            // steps, i is 2 and 3 are skipped.
            result.skipped = int(steps.size() - i);
            break;
        }
        ActionOutcome outcome = steps[i](actor);
        // Read before the move below, after which `outcome` must not be relied on.
        const bool heldBack = outcome.needsConfirmation;
        result.outcomes.push_back(std::move(outcome));
        if (heldBack) {
            result.refusal = result.outcomes.back().detail;
            // The held-back step has its outcome in the list, so it is not counted: the third of
            // five leaves 5 - 2 - 1 = 2.
            result.skipped = int(steps.size() - i - 1);
            break;
        }
    }
    return result;
}

QFuture<Result> start(std::shared_ptr<Acting> actor, std::vector<Step> steps, CancelToken token)
{
    // QPromise cannot be copied, so the task shares it through a pointer, which also keeps it
    // alive after start() returns.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, actor = std::move(actor), steps = std::move(steps), token = std::move(token)] {
            promise->addResult(run(*actor, steps, token));
            promise->finish();
        });
    return future;
}

// Only words the sentence; cutting the list is left to the caller.
QString capped(qsizetype asked)
{
    return QStringLiteral("That asked for %1 actions, far more than I'll do in one go — I did the first %2 and "
                          "dropped the rest.")
        .arg(asked)
        .arg(limit);
}

} // namespace ActionSequence
