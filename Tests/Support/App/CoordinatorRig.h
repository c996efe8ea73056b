// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "Support/Action/FakeCursorDesktop.h"
#include "Support/Action/RecordingActor.h"
#include "Support/App/FakeUserIdle.h"
#include "Support/App/FakeVoiceHUD.h"
#include "Support/App/RecordingUrlOpener.h"
#include "Support/Audio/AudioRig.h"
#include "Support/Bridge/StandInBrain.h"
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/LoginItem.h"
#include "ZorvikKit/Settings.h"
#include "ZorvikLaunch/BrainLocation.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

class HandGestureEngine;
class ZorvikCursorWindow;

// A coordinator on fakes: the recording HUD, the voice object of an AudioRig (whose ManualClock is the
// coordinator's clock too), a recording actor behind the real safety guard, an overlay cursor on a fake desktop,
// in-memory settings, and a brain client on the port of a stand-in brain. The brain supervisor either finds no
// brain (`Brain::missing`), launches the stand-in itself on that port (`Brain::standIn`), or has an interpreter
// that cannot be started (`Brain::broken`); with `Brain::external` the stand-in is started by the rig and the
// supervisor finds nothing to launch.
class CoordinatorRig {
public:
    enum class Brain { missing, standIn, broken, external };

    using Environment = QList<std::pair<QString, std::optional<QString>>>;

    struct Options {
        bool onboarded = true;
        Brain brain = Brain::external;
        QJsonObject scenario {};
        // The brain's port; a free one unless given (the stand-in's own with `Brain::external`).
        std::optional<quint16> port {};
        // Environment variables set (or, with no value, unset) for the coordinator, over the rig's own.
        Environment environment {};
        // The notch dashboard is off unless asked for.
        bool dashboard = false;
        // Who listens on the brain's port; the system's own lister unless given.
        std::shared_ptr<const PortLister> portLister {};
        // What the login session offers; everything unless said otherwise.
        DesktopSession desktopSession {};
    };

    // Real time given to I/O between two steps of virtual time: a brain process needs about as much real
    // time to start as the coordinator's virtual waits allow it.
    std::chrono::milliseconds realPause {2};

    explicit CoordinatorRig(Options options);
    CoordinatorRig();
    ~CoordinatorRig();

    AudioRig voice;
    Settings settings {Settings::Storage::Memory};
    std::shared_ptr<FakeVoiceHUD> hud = std::make_shared<FakeVoiceHUD>();
    RecordingActor* actor = nullptr; // owned by the guarded actor
    std::shared_ptr<FakeCursorDesktop> desktop = std::make_shared<FakeCursorDesktop>();
    std::shared_ptr<ZorvikCursorWindow> cursor;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<FakeUserIdle> idle = std::make_shared<FakeUserIdle>();
    std::shared_ptr<AgentDock> dock;
    QTemporaryDir autostart;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<HandGestureEngine> gestures;
    StandInBrain brain;
    quint16 port = 0;
    std::unique_ptr<AppCoordinator> coordinator;

    ManualClock& clock() { return voice.clock; }
    // Advances virtual time in small steps, letting real I/O and queued work run between them, until `done`
    // holds; false when `limit` of virtual time passed first.
    bool driveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Advances virtual time by `span` the same way.
    void drive(std::chrono::milliseconds span);
    // The stand-in's requests for one route ("POST /command").
    QList<QJsonObject> requestsFor(const QString& method, const QString& path) const;

private:
    std::unique_ptr<class EnvHolder> env;
};
