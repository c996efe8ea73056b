// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/CancelToken.h"
#include "ZorvikKit/Clock.h"

#include <QCoro/QCoroTask>
#include <QFuture>

#include <functional>

// While the brain works on a reply, a short filler line is said when the reply's speech has not begun after
// a delay, and cut off once the reply's own speech begins. The caller supplies the three actions; this holds
// only the timing rule and the loop that applies it.
namespace TurnFiller {

// Seconds without reply speech after which the filler is said.
inline constexpr double delay = 2.2;

enum class Verdict { hold, speakFiller, cutFiller };

Verdict decide(double elapsed, bool replyBegun, bool fillerSpoken, double delay);

// Polls `replyBegun` every `tick` seconds (plus however long it takes to answer; a failed or empty answer
// counts as false) and applies `decide`. Returns once the filler has been cut, or when `token` is cancelled,
// without calling anything after the cancellation. Runs on the caller's thread, which needs an event loop.
QCoro::Task<> run(Clock& clock, double delay, double tick, std::function<QFuture<bool>()> replyBegun,
    std::function<void()> speakFiller, std::function<void()> cutFiller, CancelToken token = {});

} // namespace TurnFiller
