// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/linux/LinuxAudioBackends.h"

#include "ZorvikAudio/linux/DesktopPermissions.h"
#include "ZorvikAudio/listening/linux/PulseAudioInput.h"
#include "ZorvikAudio/listening/linux/PulseDefaults.h"
#include "ZorvikAudio/recognition/linux/SphinxRecognizer.h"
#include "ZorvikAudio/shortcuts/ApplicationFlagsMonitor.h"
#include "ZorvikAudio/shortcuts/KeyTapFlagsMonitor.h"
#include "ZorvikAudio/shortcuts/linux/AtspiStatusWatch.h"
#include "ZorvikAudio/shortcuts/linux/X11KeyTap.h"
#include "ZorvikAudio/speech/linux/SinkClipOutput.h"
#include "ZorvikAudio/speech/linux/SpeechdSystemVoice.h"
#include "ZorvikAudio/wake/EmbeddingWakeRecognizer.h"
#include "ZorvikAudio/wake/linux/OpenCvSpeechEmbedder.h"
#include "ZorvikAudio/wake/linux/ProcessNameLearner.h"
#include "ZorvikAudio/wake/linux/WakeModelFolder.h"

namespace LinuxAudioBackends {

std::shared_ptr<WakeClassifiers> wakeClassifiers()
{
    const WakeModelFolder folder = WakeModelFolder::locate();
    WakeClassifiers::Setup setup;
    setup.frontEnd = folder.identity();
    setup.missingModels = folder.missingReason;
    setup.installed = WakeClassifier::load(folder.defaultClassifier());
    setup.cacheFolder = WakeClassifiers::defaultCacheFolder();
    setup.learner = std::make_shared<ProcessNameLearner>(
        ProcessNameLearner::Setup {ProcessNameLearner::locateProgram(), folder.path, folder.negativeBank()});
    return std::make_shared<WakeClassifiers>(std::move(setup));
}

Audio::Backends make(const Options& options)
{
    const std::optional<SphinxModel> model = SphinxModel::forLocale(options.locale, options.modelRoot);
    Audio::Backends backends;
    backends.input = std::make_unique<PulseAudioInput>(options.inputDevice);
    // A language without a model has no recogniser at all, as a platform without one for the locale. The wake
    // phrase is heard by its classifier where the name has one, else by pocketsphinx's spotter.
    if (model) {
        backends.wakeClassifiers = wakeClassifiers();
        backends.recognizer = std::make_shared<EmbeddingWakeRecognizer>(std::make_shared<SphinxRecognizer>(model),
            backends.wakeClassifiers, std::make_unique<OpenCvSpeechEmbedder>(WakeModelFolder::locate()));
    }
    backends.permissions = std::make_shared<DesktopPermissions>(model);
    backends.vocabulary = std::make_shared<AppVocabulary>();
    // Qt does not tell which output the audio server treats as default, so each clip asks the server.
    backends.clipOutput = std::make_shared<SinkClipOutput>([]() -> std::optional<QByteArray> {
        if (const auto defaults = PulseDefaults::query())
            return defaults->sink;
        return std::nullopt;
    });
    backends.systemVoice = std::make_shared<SpeechdSystemVoice>(options.locale);
    backends.keyTaps = X11KeyTap::factory();
    backends.accessibilityWatch = std::make_unique<AtspiStatusWatch>();
    backends.globalFlagsMonitors = KeyTapFlagsMonitor::factory(X11KeyTap::factory());
    backends.localFlagsMonitors = ApplicationFlagsMonitor::factory();
    return backends;
}

} // namespace LinuxAudioBackends
