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
};
