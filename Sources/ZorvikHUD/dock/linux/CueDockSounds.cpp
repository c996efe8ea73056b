// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/linux/CuePlayer.h"
#include "ZorvikHUD/dock/DockSounds.h"

namespace {

// The cues through the voice's own cue player on the default output device.
class CueDockSounds final : public DockSounds {
public:
    void play(const QString& name) override { CuePlayer::shared().play(name); }
};

} // namespace

DockSounds& DockSounds::desktop()
{
    static CueDockSounds sounds;
    return sounds;
}
