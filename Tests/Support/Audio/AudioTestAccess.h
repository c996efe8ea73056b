// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/Audio.h"

// Reaches into the voice object where a test needs a state that another facet would normally produce.
struct AudioTestAccess {
    // What the wake phrase does when it hears the name.
    static void setNextCaptureMode(Audio& audio, Audio::CaptureMode mode)
    {
        std::lock_guard guard(audio.lock);
        audio.nextCaptureMode = mode;
    }

    static Audio::CaptureMode nextCaptureMode(Audio& audio)
    {
        std::lock_guard guard(audio.lock);
        return audio.nextCaptureMode;
    }

    // A platform without a recogniser for the locale.
    static void removeRecognizer(Audio& audio) { audio.recognizer.reset(); }

    // Whether the wake phrase is deaf because the application speaks.
    static bool isWakeMuted(Audio& audio)
    {
        std::lock_guard guard(audio.lock);
        return audio.wakeMuted;
    }

    // Whether the wake phrase holds a microphone subscription.
    static bool hasWakeSubscription(Audio& audio)
    {
        std::lock_guard guard(audio.lock);
        return audio.wakeToken.has_value();
    }
};
