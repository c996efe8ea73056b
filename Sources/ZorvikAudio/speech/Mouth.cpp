// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/Mouth.h"

Mouth& Mouth::shared()
{
    static Mouth instance;
    return instance;
}

bool Mouth::claim(const QString& name)
{
    std::lock_guard guard(lock);
    // Claims are not counted: an owner may claim again, and a single release() still frees the
    // voice.
    if (owner && *owner != name)
        return false;
    owner = name;
    return true;
}

void Mouth::release(const QString& name)
{
    std::lock_guard guard(lock);
    // An empty owner equals no name, so releasing a free voice does nothing.
    if (owner == name)
        owner.reset();
}

std::optional<QString> Mouth::claimedBy() const
{
    std::lock_guard guard(lock);
    return owner;
}

bool Mouth::isClaimed() const
{
    std::lock_guard guard(lock);
    return owner.has_value();
}

qint64 Mouth::refusalCount() const
{
    std::lock_guard guard(lock);
    return refusals;
}

// Each refused call raises the counter, so code that only wants to look should use isClaimed().
bool Mouth::maySpeak()
{
    std::lock_guard guard(lock);
    if (!owner)
        return true;
    ++refusals;
    return false;
}

void Mouth::resetForTesting()
{
    std::lock_guard guard(lock);
    owner.reset();
    refusals = 0;
}
