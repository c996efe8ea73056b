#include "ZorvikAudio/linux/DesktopPermissions.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QtConcurrent>

DesktopPermissions::DesktopPermissions(std::optional<SphinxModel> model)
    : model(std::move(model))
{
}

QFuture<Permissions::SpeechAuthorization> DesktopPermissions::requestSpeechAuthorization()
{
    return QtConcurrent::run([model = model] {
        return model && model->isInstalled() ? SpeechAuthorization::authorized : SpeechAuthorization::denied;
    });
}

QFuture<bool> DesktopPermissions::requestRecordPermission()
{
    return QtConcurrent::run([] { return !QMediaDevices::audioInputs().isEmpty(); });
}

bool DesktopPermissions::isAccessibilityTrusted() const
{
    return false;
}

Permissions::InputMonitoringAccess DesktopPermissions::inputMonitoringAccess() const
{
    return InputMonitoringAccess::unknown;
}

void DesktopPermissions::requestInputMonitoring()
{
}
