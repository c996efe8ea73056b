// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeSystemVoice.h"

// Replaces speech with a count of unfinished texts, guarded by one lock. Each speak raises it;
// stop and finishAll both set it to zero, but only stop is counted. The recorded texts are kept
// through both.
void FakeSystemVoice::speak(const QString& text)
{
    std::lock_guard guard(lock);
    texts.append(text);
    ++waiting;
}

void FakeSystemVoice::stop()
{
    std::lock_guard guard(lock);
    waiting = 0;
    ++stops;
}

bool FakeSystemVoice::isSpeaking() const
{
    std::lock_guard guard(lock);
    return waiting > 0;
}

QStringList FakeSystemVoice::said() const
{
    std::lock_guard guard(lock);
    return texts;
}

int FakeSystemVoice::stopCount() const
{
    std::lock_guard guard(lock);
    return stops;
}

void FakeSystemVoice::finishAll()
{
    std::lock_guard guard(lock);
    waiting = 0;
}
