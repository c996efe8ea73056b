// SPDX-License-Identifier: Apache-2.0

#include "Support/App/FakeCodeSeal.h"

using namespace std::chrono_literals;

// Each check logs its path and thread, then blocks on a condition variable until a verdict exists;
// `decide` stores one and wakes them all. A verdict given to the constructor lets checks return at
// once.
FakeCodeSeal::FakeCodeSeal(bool signedDistribution, std::optional<Verdict> verdict)
    : signedDistribution(signedDistribution)
    , verdict(verdict)
{
}

void FakeCodeSeal::decide(Verdict next)
{
    {
        std::lock_guard guard(lock);
        verdict = next;
    }
    decided.notify_all();
}

CodeSeal::Verdict FakeCodeSeal::checkValidity(const QString& bundlePath) const
{
    std::unique_lock guard(lock);
    paths.append(bundlePath);
    threads.push_back(std::this_thread::get_id());
    // The wait releases the lock while it sleeps, so `decide` and the accessors can get in.
    if (!decided.wait_for(guard, 30s, [this] { return verdict.has_value(); }))
        return Verdict::fail;
    return *verdict;
}

QStringList FakeCodeSeal::checkedPaths() const
{
    std::lock_guard guard(lock);
    return paths;
}

std::vector<std::thread::id> FakeCodeSeal::checkThreads() const
{
    std::lock_guard guard(lock);
    return threads;
}
