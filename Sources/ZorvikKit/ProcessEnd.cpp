// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVIK_LEAK_CHECK 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ZORVIK_LEAK_CHECK 1
#endif
#ifdef ZORVIK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// exit() runs its handlers newest first, so this one runs before every destructor registered ahead of it.
void endNow(int status, void*)
{
    std::fflush(nullptr);
#ifdef ZORVIK_LEAK_CHECK
    // The leak checker runs from a handler of its own that this one skips.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

} // namespace

namespace ProcessEnd {

void skipLibraryTeardown()
{
    static std::once_flag registered;
    std::call_once(registered, [] { ::on_exit(endNow, nullptr); });
}

} // namespace ProcessEnd
