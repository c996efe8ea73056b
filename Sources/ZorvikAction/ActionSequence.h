// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/Acting.h"
#include "ZorvikKit/CancelToken.h"

#include <QFuture>

#include <functional>
#include <memory>
#include <vector>

// Carries out one reply's actions in order. An action that a safety rule held back ends the run: nothing
// after it is done (the later actions were planned on the assumption that it happened), and its sentence
// is what the user has to hear. Failed actions do not end the run; the first one is told instead.
namespace ActionSequence {

using Step = std::function<ActionOutcome(Acting&)>;

// The most actions carried out of one reply; a longer list is cut there and the user told so.
inline constexpr qsizetype limit = 500;

struct Result {
    // One outcome per step that ran, in order.
    std::vector<ActionOutcome> outcomes;
    // The sentence of the action that was held back, when one was.
    std::optional<QString> refusal;
    // How many steps did not run because of it, or because the run was interrupted.
    int skipped = 0;
    // The run was cancelled before its end.
    bool interrupted = false;

    // What the user hears of the run: the refusal, else the first failure's sentence; nothing when all went.
    std::optional<QString> told() const;
};

// Checks `token` before every step and stops once it is cancelled.
Result run(Acting& actor, const std::vector<Step>& steps, const CancelToken& token = {});
// The same run on a thread of its own, so that the caller's thread stays free while the actions type,
// click and wait; the future gives the result once the run has ended.
QFuture<Result> start(std::shared_ptr<Acting> actor, std::vector<Step> steps, CancelToken token);
// The sentence for a reply that asked for more than `limit` actions.
QString capped(qsizetype asked);

} // namespace ActionSequence
