// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/VoiceHUD.h"

#include <algorithm>
#include <cmath>

// Stores the three callbacks and limits microphone levels for the implementations. Setters and
// getters share one mutex, and each getter returns a copy, which the caller can run without the
// lock even if another thread replaces the handler meanwhile.
VoiceHUD::VoiceHUD() = default;
VoiceHUD::~VoiceHUD() = default;

void VoiceHUD::setOnTalk(Talk handler)
{
    std::lock_guard guard(lock);
    talk = std::move(handler);
}

VoiceHUD::Talk VoiceHUD::onTalk() const
{
    std::lock_guard guard(lock);
    return talk;
}

void VoiceHUD::setOnSubmit(Submit handler)
{
    std::lock_guard guard(lock);
    submit = std::move(handler);
}

VoiceHUD::Submit VoiceHUD::onSubmit() const
{
    std::lock_guard guard(lock);
    return submit;
}

void VoiceHUD::setOnOpen(Open handler)
{
    std::lock_guard guard(lock);
    open = std::move(handler);
}

VoiceHUD::Open VoiceHUD::onOpen() const
{
    std::lock_guard guard(lock);
    return open;
}

double VoiceHUD::clampedLevel(double value)
{
    // Tested first because std::clamp would return a NaN unchanged.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}
