// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/linux/DesktopPermissions.h"

#include "ZorvikAudio/listening/linux/SoundServer.h"
#include "ZorvikAudio/shortcuts/linux/X11KeyTap.h"
#include "ZorvikKit/DesktopSession.h"
#include "ZorvikKit/Env.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QtConcurrent>

// Answers permission questions by probing for what each feature needs. The two request methods run
// their probe on a worker thread, while the key queries probe on the calling thread and may run on
// any. Those two queries keep only a positive answer in an atomic flag, so a failed probe is
// repeated at the next call.
DesktopPermissions::DesktopPermissions(std::optional<SphinxModel> model)
    : model(std::move(model))
{
}

QFuture<Permissions::SpeechAuthorization> DesktopPermissions::requestSpeechAuthorization()
{
    // The job takes its own copy of the model, so it never reads this object, which may be gone
    // before it runs.
    return QtConcurrent::run([model = model] {
        return model && model->isInstalled() ? SpeechAuthorization::authorized : SpeechAuthorization::denied;
    });
}

QFuture<bool> DesktopPermissions::requestRecordPermission()
{
    return QtConcurrent::run([] { return SoundServer::seen() && !QMediaDevices::audioInputs().isEmpty(); });
}

bool DesktopPermissions::canRecordKeys() const
{
    if (!keysRecordable)
        keysRecordable = X11KeyTap::isAvailable();
    return keysRecordable;
}

bool DesktopPermissions::isAccessibilityTrusted() const
{
    // The session test comes first, so under Wayland the X server is not tried.
    if (!x11Reachable)
        x11Reachable = !DesktopSession::isWayland(Env::processEnvironment()) && X11KeyTap::serverReachable();
    return x11Reachable;
}

Permissions::InputMonitoringAccess DesktopPermissions::inputMonitoringAccess() const
{
    return canRecordKeys() ? InputMonitoringAccess::granted : InputMonitoringAccess::denied;
}

void DesktopPermissions::requestInputMonitoring()
{
}
