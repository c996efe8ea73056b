// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

// Blocking waits for actions, which run to their end on the caller's thread.
namespace Pause {

// Blocks the calling thread for `delay` of `clock`'s time. Under the real clock the thread sleeps; under a
// test clock it wakes once the clock has been advanced past the delay (the wake-up is delivered on the main
// thread, so the waiting thread must be another one).
void block(Clock& clock, Clock::Duration delay);

} // namespace Pause
