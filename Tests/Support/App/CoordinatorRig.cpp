// SPDX-License-Identifier: Apache-2.0

#include "Support/App/CoordinatorRig.h"

#include "Support/Audio/FakeAudioInput.h"
#include "Support/Audio/FakePermissions.h"
#include "Support/Audio/FakeRealtimePlayer.h"
#include "Support/Gesture/FakeCameraSource.h"
#include "Support/Gesture/FakeHandPoseDetector.h"
#include "ZorvikAction/GuardedActor.h"
#include "ZorvikAction/SafetyGuard.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikApp/BrainSidecar.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikHUD/dock/AgentDock.h"
#include "ZorvikKit/Env.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>

// Builds a coordinator on fakes and drives it through virtual time. The rig's constructor first
// settles the brain's port, then overrides the environment with it, and only then creates the
// services and moves or shares them into the coordinator. From there driveUntil() alternates a
// short real wait with a step of the manual clock. EnvHolder keeps the overrides in place for as
// long as the rig holds it.
class EnvHolder {
public:
    // An entry without a value unsets the variable, so settings in the environment of the test run
    // do not leak into the coordinator. The dashboard is switched off with "0" and switched on by
    // leaving its variable unset.
    EnvHolder(const QString& port, const QString& scenario, bool dashboard, const CoordinatorRig::Environment& extra)
        : override {{QStringLiteral("HALVO_BRIDGE_PORT"), port}, {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), scenario},
            {QStringLiteral("HALVO_NOTCH_DASHBOARD"),
                dashboard ? std::nullopt : std::optional<QString>(QStringLiteral("0"))},
            {QStringLiteral("HALVO_REALTIME"), std::nullopt},
            {QStringLiteral("HALVO_REALTIME_HANDSFREE"), std::nullopt},
            {QStringLiteral("HALVO_GESTURES"), std::nullopt}, {QStringLiteral("HALVO_HUD_HOLD"), std::nullopt},
            {QStringLiteral("HALVO_HUD_CAPTION"), std::nullopt}, {QStringLiteral("HALVO_WAKE_WORD"), std::nullopt}}
    {
        // Each on a layer of its own, above the defaults.
        for (const auto& [name, value] : extra)
            extras.push_back(std::make_unique<Env::Override>(
                std::initializer_list<std::pair<QString, std::optional<QString>>> {{name, value}}));
    }

private:
    Env::Override override;
    // Declared after the base override, so these upper layers are destroyed before the one beneath
    // them.
    std::vector<std::unique_ptr<Env::Override>> extras;
};

namespace {

quint16 freePort()
{
    // Listening on port 0 makes the system pick a free port. The probe closes on return, which
    // leaves that port for the brain to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

BrainLocation location(CoordinatorRig::Brain brain)
{
    BrainLocation where;
    where.repoSource = BrainLocation::Source::devSource;
    where.pythonSource = BrainLocation::Source::system;
    where.python = QStringLiteral("/usr/bin/python3");
    where.pythonRunnable = true;
    if (brain == CoordinatorRig::Brain::missing) {
        where.repoRoot = QStringLiteral("/nonexistent/brain");
        where.brainFound = false;
    } else {
        where.repoRoot = StandInBrain::fixtureFolder();
        where.brainFound = brain != CoordinatorRig::Brain::external;
    }
    // Only the path changes: pythonRunnable stays true, so the location still describes an
    // interpreter that can run.
    if (brain == CoordinatorRig::Brain::broken)
        where.python = QStringLiteral("/nonexistent/python3");
    return where;
}

} // namespace

CoordinatorRig::CoordinatorRig()
    : CoordinatorRig(Options {})
{
}

// The login item needs the path of the temporary folder, so `autostart` must stay declared before
// `loginItem` in the class.
CoordinatorRig::CoordinatorRig(Options options)
    : loginItem(std::make_shared<LoginItem>(autostart.path(), QStringLiteral("/opt/zorvik/zorvik")))
{
    settings.setValue(QStringLiteral("ZorvikOnboardingCompleted"), options.onboarded);
    // The default limit of 60 s is about 1200 steps of 50 ms: at least 30 s of real time with this
    // pause, against some 2.4 s with the usual 2 ms.
    if (options.brain == Brain::standIn)
        realPause = std::chrono::milliseconds(25);

    // The brain's port: the stand-in's own when the rig starts it, else a free one for the supervisor's brain.
    if (options.brain == Brain::external) {
        // Started before its port is read; a port given in the options is not used in this case.
        brain.start(options.scenario);
        port = brain.port();
    } else {
        // The rig does not start this brain, so the scenario has to reach the launched process
        // through the path put into the environment below.
        brain.setScenario(options.scenario);
        port = options.port.value_or(freePort());
    }
    // Needs the final port and scenario path, and has to be in force before the services below are
    // created, as they may read the environment while being built.
    env = std::make_unique<EnvHolder>(
        QString::number(port), brain.scenarioPath(), options.dashboard, options.environment);

    dock = std::make_shared<AgentDock>();
    cursor = std::make_shared<ZorvikCursorWindow>(22, desktop, clock());
    auto recording = std::make_unique<RecordingActor>();
    // Taken before ownership moves into the guarded actor, and valid only until the coordinator
    // that ends up with that actor is destroyed.
    actor = recording.get();
    auto system = std::make_unique<GuardedActor>(
        std::move(recording), SafetyGuard(),
        [] {
            // The same made-up application each time, so that the guard's decisions do not depend
            // on the desktop the tests run on.
            return std::optional<AppInfo>(AppInfo {QStringLiteral("Editor"), QStringLiteral("org.example.Editor"), 42});
        },
        GuardedActor::systemLog());
    auto realtime
        = RealtimeVoice::create(RealtimeVoice::Backends {std::make_unique<FakeAudioInput>(clock()),
                                    std::make_unique<FakeRealtimePlayer>(), std::make_shared<FakePermissions>()},
            clock());
    gestures = HandGestureEngine::create(
        HandGestureEngine::Backends {std::make_shared<FakeCameraSource>(), std::make_shared<FakeHandPoseDetector>()},
        clock());
    auto sidecar
        = std::make_unique<BrainSidecar>(location(options.brain), false, settings, nullptr, QString(), clock());

    auto bridge = BrainBridge::make(QStringLiteral("127.0.0.1"), port, BrainBridge::sessionToken(), clock());
    // A brain the rig started itself stands in for one the supervisor has proven to be its own.
    if (options.brain == Brain::external)
        bridge->setListenerTrusted(true);

    // The bridge, sidecar, guarded actor and realtime voice are handed over for good. The HUD,
    // dock, cursor, gestures, opener and idle source are shared, so a test can inspect the very
    // objects the coordinator uses.
    coordinator = std::make_unique<AppCoordinator>(AppCoordinator::Services {
        .settings = settings,
        .clock = clock(),
        .hud = hud,
        .agentDock = dock,
        .audio = voice.audio,
        .bridge = std::move(bridge),
        .sidecar = std::move(sidecar),
        .system = std::move(system),
        .realtimeVoice = std::move(realtime),
        .cursorOrb = cursor,
        .gestures = gestures,
        .opener = opener,
        .loginItem = loginItem,
        .userIdle = idle,
        .portLister = options.portLister,
        .desktopSession = options.desktopSession,
    });
}

CoordinatorRig::~CoordinatorRig()
{
    // Must come first: `env` is the last member declared and would otherwise be destroyed before
    // the coordinator, which would then shut down without its environment. The brain is stopped
    // only once its client is gone.
    coordinator.reset();
    brain.stop();
}

bool CoordinatorRig::driveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto step = std::chrono::milliseconds(50);
    for (std::chrono::milliseconds passed {0}; passed <= limit; passed += step) {
        // Real I/O (the stand-in brain, the brain process) needs a moment of real time between steps.
        QTest::qWait(int(realPause.count()));
        // Checked before time moves, so a condition that already holds returns without advancing
        // the clock.
        if (done())
            return true;
        voice.advance(step);
    }
    // The last step may have queued work; it gets one chance to run before the final check.
    QCoreApplication::processEvents();
    return done();
}

void CoordinatorRig::drive(std::chrono::milliseconds span)
{
    // The condition is never met, so the loop runs to its limit and the result has no meaning
    // here.
    driveUntil([] { return false; }, span);
}

QList<QJsonObject> CoordinatorRig::requestsFor(const QString& method, const QString& path) const
{
    QList<QJsonObject> matching;
    // Both values must match exactly, and the matches keep the order in which the brain lists its
    // requests.
    for (const QJsonObject& request : brain.requests())
        if (request.value(QStringLiteral("method")).toString() == method
            && request.value(QStringLiteral("path")).toString() == path)
            matching.append(request);
    return matching;
}
