// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// The short cue sounds of the agent dock, played by name ("Tink" when it opens, "Pop" when it closes).
class DockSounds {
public:
    virtual ~DockSounds() = default;

    // Plays the named cue, stopping one of that name still playing; a name without a sound plays nothing.
    virtual void play(const QString& name) = 0;

    // The desktop's sound output (our own synthesised cues).
    static DockSounds& desktop();
};
