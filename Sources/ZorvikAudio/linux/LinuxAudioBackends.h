// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/recognition/linux/SphinxModel.h"

#include <QByteArray>
#include <QLocale>

#include <optional>

// The voice object's platform pieces on a Linux desktop: the PulseAudio microphone, pocketsphinx for the
// locale, the desktop's permissions, the installed applications' names, clip playback through the default
// output, the speech-dispatcher voice, and the X11 key taps with the accessibility switch for the shortcuts.
namespace LinuxAudioBackends {

struct Options {
    // The input device's id; nothing means the audio server's default source.
    std::optional<QByteArray> inputDevice;
    QLocale locale = QLocale::system();
    QString modelRoot = SphinxModel::defaultRoot();
};

Audio::Backends make(const Options& options = {});
// The wake phrase's classifiers: the installed models' default one, the ones learned on this machine, and the
// tool that learns a new name.
std::shared_ptr<WakeClassifiers> wakeClassifiers();

} // namespace LinuxAudioBackends
