// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/BundleSeal.h"

#include <QThreadPool>

BundleSeal::BundleSeal(std::shared_ptr<const CodeSeal> codeSeal, QString bundlePath)
    : path(std::move(bundlePath))
    , state(std::make_shared<State>())
{
    // The check owns what it needs, so the seal may go away while it still runs.
    QThreadPool::globalInstance()->start([codeSeal = std::move(codeSeal), path = path, state = state] {
        const Verdict result = codeSeal->checkValidity(path);
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard guard(state->lock);
            state->verdict = result;
            waiters.swap(state->waiters);
        }
        for (const auto& wake : waiters)
            wake();
    });
}

std::optional<BundleSeal::Verdict> BundleSeal::verdict() const
{
    std::lock_guard guard(state->lock);
    return state->verdict;
}

bool BundleSeal::wakeWhenLanded(const CancelToken& arrived) const
{
    std::lock_guard guard(state->lock);
    if (state->verdict)
        return false;
    state->waiters.push_back([arrived] { arrived.cancel(); });
    return true;
}

QCoro::Task<std::optional<BundleSeal::Verdict>> BundleSeal::landed(Clock& clock, Clock::Duration limit) const
{
    // The sleep ends early, as if cancelled, when the verdict arrives.
    const CancelToken arrived;
    if (wakeWhenLanded(arrived))
        co_await clock.sleep(limit, arrived);
    co_return verdict();
}
