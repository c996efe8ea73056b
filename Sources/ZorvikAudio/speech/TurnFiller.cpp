// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/TurnFiller.h"

#include "ZorvikAudio/FutureDone.h"

#include <QCoro/QCoroFuture>

#include <chrono>

namespace TurnFiller {

// The reply is tested before the clock, so a reply that begins first keeps the filler silent
// however late the poll comes. With a delay of 2.2, an elapsed time of 2.3 and nothing spoken yet,
// the verdict is speakFiller without a reply and hold with one.
Verdict decide(double elapsed, bool replyBegun, bool fillerSpoken, double delay)
{
    if (replyBegun)
        return fillerSpoken ? Verdict::cutFiller : Verdict::hold;
    if (!fillerSpoken && elapsed >= delay)
        return Verdict::speakFiller;
    return Verdict::hold;
}

QCoro::Task<> run(Clock& clock, double delay, double tick, std::function<QFuture<bool>()> replyBegun,
    std::function<void()> speakFiller, std::function<void()> cutFiller, CancelToken token)
{
    const Clock::TimePoint start = clock.now();
    if (token.isCancelled())
        co_return;
    bool fillerSpoken = false;
    for (;;) {
        // A plain statement: GCC 12 miscompiles co_await inside a conditional expression.
        bool begun = false;
        if (replyBegun) {
            const QFuture<bool> answer = replyBegun();
            begun = co_await withFallback(answer, false);
        }
        // The token may have been cancelled while the answer was awaited, so it is tested again
        // before a callback can run.
        if (token.isCancelled())
            co_return;
        const double elapsed = std::chrono::duration<double>(clock.now() - start).count();
        switch (decide(elapsed, begun, fillerSpoken, delay)) {
        case Verdict::cutFiller:
            if (cutFiller)
                cutFiller();
            co_return;
        case Verdict::speakFiller:
            if (speakFiller)
                speakFiller();
            // Set even without a speakFiller callback: it limits a run to one filler and turns a
            // later reply into cutFiller. If the reply begins with no filler said, the loop polls
            // on until cancelled.
            fillerSpoken = true;
            break;
        case Verdict::hold:
            break;
        }
        co_await clock.sleep(Clock::seconds(tick), token);
        if (token.isCancelled())
            co_return;
    }
}

} // namespace TurnFiller
