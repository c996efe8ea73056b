// SPDX-License-Identifier: Apache-2.0

#pragma once

// The `zorvik` executable of this build, run as a user runs it on their desktop, and what that user has: a
// voice, a keyboard and a mouse, eyes on the screen, and — for the test — the app's log and the stand-in brain's
// request log.
//
// Tests using it run in the fuller headless desktop (`zorvik_test(... DESKTOP ...)`: window manager, clipboard
// manager, tray, PulseAudio with the virtual microphone). The app starts the stand-in brain of
// Tests/Fixtures/brain itself, exactly as it starts the real one, scripted by a scenario (its grammar is at the
// top of Tests/Fixtures/brain/app/bridge_server.py); the request log is kept by the harness.
//
// Writing the next scenario:
//   ZorvikUser user;
//   ZorvikUser::Options options;
//   options.routes["POST /transcribe"] = QJsonObject {{"json", QJsonObject {{"text", "what time is it"}}}};
//   QVERIFY(user.start(options));                      // app up, brain answering, launch state applied
//   user.say("hey zorvik");                            // espeak-ng into the virtual microphone
//   QVERIFY(user.waitForRequest("POST", "/command"));  // what reached the brain
//   QVERIFY(user.waitForLog("[ZorvikCursor][pill]"));  // what the app showed
// Wait on what a user would see or the brain would get, with the generous limits below — never on a fixed
// sleep — and leave stopping to the destructor (or stop(), for a scenario that must see everything end). A scenario
// that needs the brain to behave otherwise scripts a route (setRoute) before the request is made; only when no
// answer can be scripted does the stand-in brain need a new key.
// What is not in the accessibility tree is read as a user reads it: the tray menu's rows by their place
// (chooseInTrayMenu), the speaker's sound by its loudness (startHearing, heard, loudSeconds), the pointer's
// caption by the line the app logs for each one it shows.
#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class ZorvikUser {
public:
    // Limits for a debug build on a loaded two-core machine: a first start (web engine, Python brain, speech
    // models) and one turn through the brain.
    static constexpr int startWait = 120000;
    static constexpr int turnWait = 60000;

    struct Options {
        // Scripted answers of the stand-in brain, by route ("POST /command"); each one answer or a list of them.
        QMap<QString, QJsonValue> routes;
        // Further scenario keys ("exit_at_start", "ignore_sigterm", …).
        QJsonObject scenario;
        // Extra environment of the app ("HALVO_WAKE_WORD" = "0", …); an empty value removes the variable.
        QMap<QString, QString> environment;
        // Whether start() waits until the brain has answered the launch's state and the app polls it.
        bool waitForBrain = true;
        // The brain's port; 0 picks a free one.
        quint16 port = 0;
    };

    // An accessible object of the app that is showing on screen.
    struct Seen {
        QString role;
        QString name;
        QString text; // the text of a text field
        QRect rect; // screen coordinates
        bool focused = false; // has the keyboard
    };

    ZorvikUser();
    ~ZorvikUser();
    ZorvikUser(const ZorvikUser&) = delete;
    ZorvikUser& operator=(const ZorvikUser&) = delete;

    // Starts the app with a home folder of its own (HOME and the XDG folders in a scratch folder) and the
    // stand-in brain as its brain. False, with a warning and the app's output, when it did not come up.
    bool start(const Options& options);
    bool start() { return start(Options()); }
    // Ends the app (SIGTERM, then SIGKILL) and every brain it started, by their pids.
    void stop();
    qint64 pid() const;
    bool isRunning() const;
    // What a launch of `zorvik` that ended printed (standard output and error, merged), and its exit status.
    struct Ended {
        int status = -1;
        QString output;
    };
    // Starts this build's `zorvik` once more, as the same user in the same session and environment as the app;
    // nothing when it did not end within `timeout` (it is then killed).
    std::optional<Ended> launchAgain(const QStringList& arguments = {}, int timeout = turnWait) const;
    QString home() const;
    // The bridge port the app's brain listens on.
    quint16 brainPort() const { return port; }

    // --- The stand-in brain
    // Replaces one route's answers; the brain reads them on its next request.
    void setRoute(const QString& route, const QJsonValue& answers);
    void setScenarioKey(const QString& key, const QJsonValue& value);
    // The pid of the brain the app started last (read from its launch dump), 0 before it ran.
    qint64 brainPid() const;
    // Every request the brain received, oldest first, optionally only those of one method and path.
    QList<QJsonObject> requests(const QString& method = {}, const QString& path = {}) const;
    // Waits until the brain has received more than `seen` requests of the method and path; the newest then.
    std::optional<QJsonObject> waitForRequest(
        const QString& method, const QString& path, qsizetype seen = 0, int timeout = turnWait) const;
    // Waits until a request after the first `seen` of the method and path has a JSON body whose "text" is `text`.
    std::optional<QJsonObject> waitForText(const QString& method, const QString& path, const QString& text,
        qsizetype seen = 0, int timeout = turnWait) const;
    // The "text" field of a request's JSON body.
    static QString bodyText(const QJsonObject& request);
    // Brain launches so far (each start of the stand-in writes its pid).
    int brainLaunches() const;

    // --- The app's own output (standard output and error, merged)
    QString log() const;
    bool logContains(const QString& text) const;
    bool waitForLog(const QString& text, int timeout = turnWait) const;
    // How often `text` appears in the log.
    int logCount(const QString& text) const;
    // For a failed scenario: the app's output, the brain's requests and what of the app is showing.
    QString failureReport() const;

    // --- Voice: a sentence spoken by espeak-ng into the virtual microphone; returns when it has been played. A
    // sentence in SSML ("<speak>hey <break time=\"1500ms\"/> you</speak>") can hold pauses.
    bool say(const QString& sentence);
    // Makes the sound of a sentence ahead of saying it, so that saying it starts at once.
    bool prepare(const QString& sentence);
    // Whether the app holds a recording stream on the microphone.
    static bool microphoneIsOpen();

    // --- Hands: XTest on a connection of the harness's own; keys by X keysym name ("Control_L", "space").
    void press(const QByteArray& key);
    void release(const QByteArray& key);
    void tap(const QByteArray& key);
    void moveTo(const QPoint& point);
    void click(const QPoint& point, int button = 1);
    // Types text into whatever has the keyboard focus (xdotool, which maps any character).
    bool type(const QString& text);

    // --- Eyes
    // The app's accessible objects that are showing, in tree order.
    QList<Seen> seen() const;
    std::optional<Seen> find(const std::function<bool(const Seen&)>& match) const;
    // Waits until an object that matches is showing.
    std::optional<Seen> waitFor(const std::function<bool(const Seen&)>& match, int timeout = turnWait) const;
    // The whole screen, as the X server has it now.
    static QImage screenshot();
    // Opens the panel (the pointer at the top edge) and returns its ask field.
    std::optional<Seen> openAskField(int timeout = turnWait);
    // Asks a question as a user types it: opens the ask field, clicks it (again when the click did not give it the
    // keyboard), types once it has the keyboard and presses Return once it holds the whole question. False, with a
    // warning saying which step failed, otherwise.
    bool ask(const QString& question, int openTimeout = turnWait);
    // The app's icon in the tray (screen coordinates); nothing while it has none.
    static std::optional<QRect> trayIcon();
    // How much of the tray icon (0…1) shows `colour` (within a small distance), from a screenshot.
    static double trayIconShare(const QColor& colour);

    // --- The tray menu. Qt's popup menus are not in the accessibility tree, so a row is named by its place.
    // Opens the menu with a right click on the tray icon and returns its rows' places on screen, top to bottom,
    // read from a screenshot: each band of text is one row, separators and hidden rows are not counted (with
    // working shortcuts: 0 the status line, 1 "Talk", 2 "Retry connection", …, the last one "Quit Zorvik").
    // Nothing when it did not open.
    QList<QRect> openTrayMenu(int timeout = turnWait);
    // Clicks row `row` of the tray menu (negative: counted from the bottom, -1 the last), opening it first.
    bool chooseInTrayMenu(int row, int timeout = turnWait);
    // The app's popup menu showing now, on screen.
    std::optional<QRect> popupMenu() const;

    // --- Ears: the speaker's sound (its monitor, 16 kHz mono 16-bit PCM), recorded from startHearing() on.
    bool startHearing();
    QByteArray heard() const;
    // How long (seconds) `pcm` is louder than `level` (root mean square over a twentieth of a second, as a
    // fraction of full scale): a short cue sound is a tenth of a second, a spoken sentence more than one.
    static double loudSeconds(const QByteArray& pcm, double level = 0.01);

    // --- Processes and ports
    // A free loopback port.
    static quint16 freePort();
    // Whether a program accepts connections on the loopback port.
    static bool listening(quint16 port);
    // The live processes of this run: the app, every brain it started and whatever they started in turn (all
    // inherit the scenario in their environment).
    QList<qint64> processes() const;

    // Waits (spinning the event loop) until `condition` holds.
    static bool waitUntil(const std::function<bool()>& condition, int timeout);

private:
    struct Display;
    std::unique_ptr<Display> display;
    QTemporaryDir scratch;
    QProcess app;
    QProcess ears;
    // The X window of the popup menu found last.
    mutable unsigned long menuWindow = 0;
    quint16 port = 0;
    QJsonObject scenario;
    QString scenarioPath() const;
    QString requestLogPath() const;
    QString launchDumpPath() const;
    QString appLogPath() const;
    void writeScenario();
};
