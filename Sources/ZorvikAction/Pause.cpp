// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/Pause.h"

#include "ZorvikKit/Main.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Pause {

void block(Clock& clock, Clock::Duration delay)
{
    if (delay <= Clock::Duration::zero())
        return;
    // Compared by address: only the one system clock lets the thread really sleep.
    if (&clock == &Clock::system()) {
        std::this_thread::sleep_for(delay);
        return;
    }
    struct Wake {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    // Shared with the callback, which still notifies after releasing the lock; by then the waiter
    // may have returned and dropped its own reference.
    auto wake = std::make_shared<Wake>();
    clock.schedule(delay, Main::context(), [wake] {
        {
            std::lock_guard guard(wake->lock);
            wake->done = true;
        }
        wake->changed.notify_all();
    });
    std::unique_lock guard(wake->lock);
    // The flag covers a callback that ran before this wait began, as well as spurious wake-ups.
    wake->changed.wait(guard, [&] { return wake->done; });
}

} // namespace Pause
