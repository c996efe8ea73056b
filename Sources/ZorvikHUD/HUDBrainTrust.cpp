// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/HUDBrainTrust.h"

#include <mutex>

namespace HUDBrainTrust {
namespace {

// Keeps one process-wide check behind a mutex; installing a new one replaces the last.
std::mutex lock;
std::function<bool()> installed;

} // namespace

void install(std::function<bool()> check)
{
    std::lock_guard guard(lock);
    installed = std::move(check);
}

bool granted()
{
    // Copied so that the check runs outside the lock and may itself call install without deadlock.
    std::function<bool()> check;
    {
        std::lock_guard guard(lock);
        check = installed;
    }
    return !check || check();
}

} // namespace HUDBrainTrust
