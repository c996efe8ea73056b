// SPDX-License-Identifier: Apache-2.0

// The voice object's shortcuts on the real X11 key taps and the real accessibility switch of the headless
// session, with keys pressed through XTest; the microphone and the recogniser are fakes.
#include "Support/Audio/FakeAudioInput.h"
#include "Support/Audio/FakeRecognizer.h"
#include "Support/Audio/XTestKeyboard.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/linux/DesktopPermissions.h"
#include "ZorvikAudio/shortcuts/ApplicationFlagsMonitor.h"
#include "ZorvikAudio/shortcuts/HotkeyDiagnosticsSink.h"
#include "ZorvikAudio/shortcuts/KeyTapFlagsMonitor.h"
#include "ZorvikAudio/shortcuts/linux/AtspiStatusWatch.h"
#include "ZorvikAudio/shortcuts/linux/X11KeyTap.h"
#include "ZorvikKit/DesktopSession.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"
#include "ZorvikPlatform/linux/DesktopSessionProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;
using Announcement = HotkeyArming::Announcement;

namespace {

std::shared_ptr<Audio> desktopAudio(ManualClock& clock, Audio::ShortcutSpecs shortcuts = {})
{
    Audio::Backends backends;
    backends.input = std::make_unique<FakeAudioInput>(clock);
    backends.recognizer = std::make_shared<FakeRecognizer>();
    backends.permissions = std::make_shared<DesktopPermissions>(std::nullopt);
    backends.vocabulary = std::make_shared<AppVocabulary>(QStringList());
    backends.keyTaps = X11KeyTap::factory(clock);
    backends.accessibilityWatch = std::make_unique<AtspiStatusWatch>();
    backends.globalFlagsMonitors = KeyTapFlagsMonitor::factory(X11KeyTap::factory(clock));
    backends.localFlagsMonitors = ApplicationFlagsMonitor::factory();
    return Audio::create(std::move(backends), std::move(shortcuts), clock);
}

// What the shortcuts reported, from whichever thread.
class Reports {
public:
    void attach(Audio& audio)
    {
        // The status handler first: the first key registration arms at once.
        audio.onHotkeyStatus([this](const HotkeyStatus& status) {
            std::lock_guard guard(lock);
            statuses << status;
        });
        audio.onHoldKeyDown([this] { add("hold down"); });
        audio.onHoldKeyUp([this] { add("hold up"); });
        audio.onToggleKey([this] { add("toggle"); });
    }

    // The two shortcuts report on queues of their own: only the order of each one's reports is fixed.
    QStringList hold() const
    {
        std::lock_guard guard(lock);
        return events.filter("hold");
    }

    int toggles() const
    {
        std::lock_guard guard(lock);
        return int(events.count("toggle"));
    }

    QList<HotkeyStatus> said() const
    {
        std::lock_guard guard(lock);
        return statuses;
    }

private:
    void add(const QString& event)
    {
        std::lock_guard guard(lock);
        events << event;
    }

    mutable std::mutex lock;
    QStringList events;
    QList<HotkeyStatus> statuses;
};

// Runs with DISPLAY naming a display that does not exist, as on a desktop without X11.
class NoDisplay {
public:
    NoDisplay()
        : saved(qgetenv("DISPLAY"))
    {
        qputenv("DISPLAY", ":987");
    }
    ~NoDisplay() { restore(); }
    void restore() { qputenv("DISPLAY", saved); }

private:
    QByteArray saved;
};

void setAccessibility(bool enabled)
{
    auto call
        = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(call);
}

} // namespace

class AudioHotkeysSessionTests : public QObject {
    Q_OBJECT

private:
    XTestKeyboard keys;
    QTemporaryDir diagnostics;

    void releaseAll()
    {
        for (const char* key : {"h", "space", "Control_L", "Alt_L", "Shift_L"})
            keys.release(key);
        keys.sync();
    }

    // The shortcuts were refused for what they need, once aloud, and holding the keys (where the server can
    // press them) through a retry reaches nothing.
    void expectRefusedFor(const QString& needs, Audio& audio, const Reports& reports, ManualClock& clock, bool press)
    {
        QCOMPARE(reports.said(),
            QList<HotkeyStatus>({{false, "Ctrl+Alt and Ctrl+Shift+Space", Announcement::blocked, needs}}));
        if (press) {
            keys.press("Control_L");
            keys.press("Alt_L");
            keys.sync();
        }
        clock.advance(1500ms);
        audio.drainQueuesForTesting();
        // The fallback's monitors are made on the main thread with this test's clock: made now, not later.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!audio.hotkeyStatus().armed);
        QVERIFY(reports.hold().isEmpty());
        QCOMPARE(reports.said().size(), 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(keys.isOpen());
        HotkeyDiagnosticsSink::setDirectoryOverride(diagnostics.path());
    }

    void cleanup() { releaseAll(); }

    void shortcutsAreLiveAndRebindable()
    {
        ManualClock clock;
        auto audio = desktopAudio(clock);
        Reports reports;
        reports.attach(*audio);
        QVERIFY(audio->hotkeyStatus().armed);
        QCOMPARE(audio->missingHotkeyPermission(), QStringLiteral("an X11 session"));
        QVERIFY(!audio->hotkeyDiagnostics("asked").missingPermission);

        keys.press("Control_L");
        keys.press("Alt_L");
        keys.release("Alt_L");
        keys.press("Shift_L");
        keys.tap("space");
        keys.release("Shift_L");
        keys.release("Control_L");
        keys.sync();
        QTRY_COMPARE(reports.hold(), QStringList({"hold down", "hold up"}));
        QTRY_COMPARE(reports.toggles(), 1);

        const HotkeyStatus status = audio->rebind(QStringLiteral("ctrl+shift+h"), std::nullopt);
        QCOMPARE(status, (HotkeyStatus {true, "Ctrl+Shift+H and Ctrl+Shift+Space", std::nullopt, "an X11 session"}));
        // The old hold shortcut is no longer watched, the new one is, and start/stop still works.
        keys.press("Control_L");
        keys.press("Alt_L");
        keys.release("Alt_L");
        keys.press("Shift_L");
        keys.press("h");
        keys.release("h");
        keys.tap("space");
        keys.release("Shift_L");
        keys.release("Control_L");
        keys.sync();
        QTRY_COMPARE(reports.hold(), QStringList({"hold down", "hold up", "hold down", "hold up"}));
        QTRY_COMPARE(reports.toggles(), 2);
        QVERIFY(reports.said().isEmpty());
    }

    void withoutXTheArmingRetriesUntilItComes()
    {
        ManualClock clock;
        auto audio = desktopAudio(clock);
        Reports reports;
        NoDisplay noDisplay;
        Log::Capture log;
        reports.attach(*audio);

        const QString refusal = "[ZorvikAudio] push-to-talk: couldn't open the X11 key recorder (X server "
                                "reachable: false) — keyboard shortcuts need an X11 session (not Wayland) with the "
                                "RECORD extension";
        QCOMPARE(log.lines(), QStringList({refusal, refusal}));
        QCOMPARE(reports.said(),
            QList<HotkeyStatus>({{false, "Ctrl+Alt and Ctrl+Shift+Space", Announcement::blocked, "an X11 session"}}));
        const auto snapshot = audio->hotkeyDiagnostics("asked");
        QCOMPARE(snapshot.hold.verdict(), QStringLiteral("refused"));
        QCOMPARE(snapshot.inputMonitoring, QStringLiteral("denied"));
        QCOMPARE(snapshot.missingPermission, QStringLiteral("an X11 session"));

        clock.advance(1500ms);
        audio->drainQueuesForTesting();
        QCOMPARE(audio->hotkeyDiagnostics("x").attempts, 2);
        QCOMPARE(reports.said().size(), 1); // later failures are silent

        // The display comes back before the 3 s retry, which finds it.
        noDisplay.restore();
        clock.advance(3s);
        audio->drainQueuesForTesting();
        QCOMPARE(reports.said().last(),
            (HotkeyStatus {true, "Ctrl+Alt and Ctrl+Shift+Space", Announcement::armed, "an X11 session"}));
        keys.press("Control_L");
        keys.press("Alt_L");
        keys.sync();
        QTRY_COMPARE(reports.hold(), QStringList({"hold down"}));
    }

    // What the launch probe finds is what the shortcuts report. CTest runs this once more in a session whose X
    // server has no RECORD extension (ZORVIK_EXPECT_SESSION=noRecord): then the probe has one sentence for it and
    // the shortcuts are refused for that reason, never armed.
    void sessionFactsMatchTheShortcuts()
    {
        const bool withoutRecord = qEnvironmentVariable("ZORVIK_EXPECT_SESSION") == u"noRecord";
        const DesktopSession session = DesktopSessionProbe::probe(Env::processEnvironment());
        // This Xvfb drops XTest together with RECORD, so only the other facts are fixed.
        QVERIFY(!session.wayland);
        QCOMPARE(session.record, !withoutRecord);
        QVERIFY(session.accessibilityBus);
        ManualClock clock;
        auto audio = desktopAudio(clock);
        Reports reports;
        reports.attach(*audio);
        if (!withoutRecord) {
            QVERIFY(session.xtest);
            QVERIFY(session.sentences().isEmpty());
            QVERIFY(audio->hotkeyStatus().armed);
            return;
        }
        QVERIFY(session.sentences().constFirst().contains(QStringLiteral("no RECORD extension")));
        QCOMPARE(session.shortcutsNeed(), std::optional(DesktopSession::recordExtension));
        expectRefusedFor(DesktopSession::recordExtension, *audio, reports, clock, session.xtest);
    }

    // Under Wayland this session's X server would hear only X11 windows' keys: the shortcuts say they do not
    // work rather than half work, for the one reason the probe gives.
    void waylandSessionNeverClaimsTheShortcuts()
    {
        Env::Override wayland {{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")},
            {QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")}};
        const DesktopSession session = DesktopSessionProbe::probe(Env::processEnvironment());
        QVERIFY(session.wayland);
        QCOMPARE(session.sentences().size(), 1);
        QVERIFY(session.sentences().constFirst().startsWith(QStringLiteral("This is a Wayland session")));
        QCOMPARE(session.shortcutsNeed(), std::optional(DesktopSession::x11Session));

        ManualClock clock;
        QVERIFY(!X11KeyTap::create(clock));
        auto audio = desktopAudio(clock);
        Reports reports;
        reports.attach(*audio);
        expectRefusedFor(DesktopSession::x11Session, *audio, reports, clock, true);
    }

    void accessibilitySwitchReArms()
    {
        ManualClock clock;
        auto audio = desktopAudio(clock);
        Reports reports;
        {
            NoDisplay noDisplay;
            Log::Capture quiet;
            reports.attach(*audio);
            for (int delay : {1500, 3000, 6000, 12000, 25000}) {
                clock.advance(std::chrono::milliseconds(delay));
                audio->drainQueuesForTesting();
            }
        }
        QCOMPARE(audio->hotkeyDiagnostics("x").attempts, 6); // the next retry is 45 s away
        // Let the watch's subscription reach the bus, then switch accessibility off and on.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
        setAccessibility(false);
        setAccessibility(true);
        // A change asks for an attempt 0.4 s later; a few seconds of virtual time arm the shortcuts.
        const auto armedSoon = [&] {
            clock.advance(100ms);
            audio->drainQueuesForTesting();
            return audio->hotkeyStatus().armed;
        };
        QTRY_VERIFY(armedSoon());
        QCOMPARE(reports.said().last().announcement, Announcement::armed);
    }
};

QTEST_GUILESS_MAIN(AudioHotkeysSessionTests)
#include "AudioHotkeysSessionTests.moc"
