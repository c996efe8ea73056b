// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtDebug>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <csignal>

namespace {

// Reads a file of one JSON object per line, from the start at each call. A file that does not
// exist yet gives an empty list, so callers can poll for it. A line that does not parse, such as
// one only half written, becomes an empty object and is left out; a later call picks it up once it
// is whole.
QList<QJsonObject> jsonLines(const QString& path)
{
    QList<QJsonObject> all;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return all;
    while (!file.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        if (!line.isEmpty())
            all.append(line);
    }
    return all;
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. The test for a positive
    // pid comes first because `kill` takes 0 and negative numbers as process groups.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Ends a process by its pid: SIGTERM, then SIGKILL when it has not gone within `grace` ms. Only for processes
// of ours (the brain is checked by its command line before).
void endProcess(qint64 pid, int grace)
{
    if (!processAlive(pid))
        return;
    ::kill(pid_t(pid), SIGTERM);
    // Returns as soon as the process is gone, so `grace` is the longest wait, not a fixed one.
    if (!ZorvikUser::waitUntil([pid] { return !processAlive(pid); }, grace))
        ::kill(pid_t(pid), SIGKILL);
}

bool isStandInBrain(qint64 pid)
{
    // The arguments in this file are separated by NUL bytes, which `QByteArray` searches across. A
    // process that has ended has no such file and counts as not the brain.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("app.bridge_server");
}

// The panel's ask field, once it is laid out.
bool isAskField(const ZorvikUser::Seen& one)
{
    return one.role == u"text" && one.rect.isValid();
}

// Walks the accessibility tree depth first, so a parent stands before its children in `out`. The
// application node at depth 0 is walked but not listed. The depth limit ends the walk should the
// tree be very deep or lead back into itself.
void collect(AtspiAccessible* node, int depth, QList<ZorvikUser::Seen>& out)
{
    if (!node || depth > 40)
        return;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    g_object_unref(states);
    // A hidden node takes its whole subtree out of the result. The application node is exempt, so
    // its windows are looked at whatever state it reports.
    if (!showing && depth > 0)
        return;
    if (depth > 0) {
        ZorvikUser::Seen seen;
        gchar* role = atspi_accessible_get_role_name(node, nullptr);
        gchar* name = atspi_accessible_get_name(node, nullptr);
        seen.role = QString::fromUtf8(role ? role : "");
        seen.name = QString::fromUtf8(name ? name : "");
        seen.focused = focused;
        g_free(role);
        g_free(name);
        if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
            // The range 0 to -1 stands for the whole text. Nodes without the text interface keep
            // an empty `text`.
            gchar* contents = atspi_text_get_text(text, 0, -1, nullptr);
            seen.text = QString::fromUtf8(contents ? contents : "");
            g_free(contents);
            g_object_unref(text);
        }
        if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
            // Screen coordinates, so that the centre of the rectangle can be handed straight to
            // `click`.
            if (AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                seen.rect = QRect(extents->x, extents->y, extents->width, extents->height);
                g_free(extents);
            }
            g_object_unref(component);
        }
        out.append(seen);
    }
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        // A child that vanished since the count comes back null; `collect` returns at once for it,
        // and there is then no reference to give back.
        collect(child, depth + 1, out);
        if (child)
            g_object_unref(child);
    }
}

// Runs a program to its end, with its output going to the test's own. Only a normal exit with code
// 0 counts as success; a crash, a timeout and a program that cannot be started all give false.
bool run(const QString& program, const QStringList& arguments, int timeout = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

struct ZorvikUser::Display {
    ::Display* x = [] {
        // A window may vanish between listing it and reading it (a menu closing): an error, not the end.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        // The handler set above holds for the whole process, so it also covers the connection
        // `screenshot` opens for itself. A null display, when there is no X server to reach, is
        // caught in `start`.
        return XOpenDisplay(nullptr);
    }();
    ~Display()
    {
        if (x)
            XCloseDisplay(x);
    }
    // Takes X keysym names such as "Return" or "Control_L". The event is for a physical key, so no
    // modifier is added: "A" and "a" press the same key, and Shift has to be held separately.
    void key(const QByteArray& name, bool down)
    {
        const KeySym sym = XStringToKeysym(name.constData());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
        if (code == 0) {
            qWarning() << "no key named" << name;
            return;
        }
        XTestFakeKeyEvent(x, code, down ? True : False, CurrentTime);
        // Waits until the server has handled the event, so that whatever is sent or read next
        // comes after it.
        XSync(x, False);
    }
};

ZorvikUser::ZorvikUser()
    : display(std::make_unique<Display>())
{
    // A static, so the accessibility library is set up once per process however many users a test
    // program creates.
    static const bool accessibility = [] {
        atspi_init();
        return true;
    }();
    Q_UNUSED(accessibility);
    // Standard output and error of the app go to a file the test reads while it runs.
    app.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes must not leave the app (and through it the brain) behind.
    app.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    ears.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// The body runs before any member is destroyed, so `stop` can still read the list of launches in
// the scratch folder.
ZorvikUser::~ZorvikUser()
{
    stop();
}

QString ZorvikUser::scenarioPath() const
{
    return scratch.filePath(QStringLiteral("scenario.json"));
}

QString ZorvikUser::requestLogPath() const
{
    return scratch.filePath(QStringLiteral("requests.jsonl"));
}

QString ZorvikUser::launchDumpPath() const
{
    return scratch.filePath(QStringLiteral("launch.json"));
}

QString ZorvikUser::appLogPath() const
{
    return scratch.filePath(QStringLiteral("zorvik.log"));
}

QString ZorvikUser::home() const
{
    return scratch.filePath(QStringLiteral("home"));
}

void ZorvikUser::writeScenario()
{
    // The new content replaces the file in one step on `commit`, so a brain reading at that moment
    // gets the old scenario or the new one, never a part.
    QSaveFile file(scenarioPath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

bool ZorvikUser::start(const Options& options)
{
    if (!scratch.isValid() || !display->x) {
        qWarning() << "no scratch folder or no X display";
        return false;
    }
    scenario = options.scenario;
    // These keys overwrite whatever the given scenario says, because `requests`, `brainPid` and
    // `brainLaunches` read from exactly these paths.
    scenario[QStringLiteral("log")] = requestLogPath();
    scenario[QStringLiteral("dump")] = launchDumpPath();
    scenario[QStringLiteral("launches")] = scratch.filePath(QStringLiteral("launches.jsonl"));
    // The routes given separately are laid over those in the scenario: a route named in both takes
    // its answer from `options.routes`, the others stay.
    QJsonObject routes = scenario.value(QStringLiteral("routes")).toObject();
    for (auto it = options.routes.cbegin(); it != options.routes.cend(); ++it)
        routes[it.key()] = it.value();
    scenario[QStringLiteral("routes")] = routes;
    // The environment only carries the path of the scenario, so the file has to be on disk before
    // the app starts.
    writeScenario();

    port = options.port != 0 ? options.port : freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString homeFolder = home();
    QDir().mkpath(homeFolder);
    // The home folder and the XDG folders all lie in the scratch folder; otherwise the app could
    // pick up the settings of whoever runs the tests, or leave its own among them.
    env.insert(QStringLiteral("HOME"), homeFolder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), homeFolder + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), homeFolder + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), homeFolder + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), homeFolder + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("BRAIN_FIXTURE_SCENARIO"), scenarioPath());
    env.insert(QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(port));
    env.insert(QStringLiteral("HALVO_REPO"), QStringLiteral(ZORVIK_BRAIN_FIXTURE_DIR));
    // Keeps Python from writing bytecode folders into the fixture folder.
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // A test run may itself use a platform such as "offscreen". Inherited by the app, that would
    // leave it without the X windows these methods look for and click on.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The browser engine refuses to start as root with its sandbox on, and containers often run
    // tests as root.
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Applied last, so a test can override anything set above. An empty value removes the
    // variable, which means that a variable cannot be set to an empty string this way.
    for (auto it = options.environment.cbegin(); it != options.environment.cend(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    app.setProcessEnvironment(env);
    app.setStandardOutputFile(appLogPath());
    app.start(QStringLiteral(ZORVIK_EXECUTABLE), {});
    if (!app.waitForStarted(30000)) {
        qWarning() << "zorvik did not start:" << app.errorString();
        return false;
    }
    // Without this wait the caller only knows that the process exists; nothing is known yet about
    // its brain or its windows.
    if (!options.waitForBrain)
        return true;
    // The agent-event poll starts once the brain's launch state is applied: from then on the app takes turns.
    if (!waitForRequest(QStringLiteral("GET"), QStringLiteral("/agent-events"), 0, startWait)) {
        qWarning().noquote() << "zorvik did not reach its brain; its output:\n" << log();
        return false;
    }
    return true;
}

// Ends the recorder, then the app, then leftover brains. The app goes before its brains so that it
// has the chance to end its brain itself, and gets 30 s for that before it is killed. Does nothing
// harmful when called twice: processes that are no longer running are skipped.
void ZorvikUser::stop()
{
    if (ears.state() != QProcess::NotRunning) {
        ears.kill();
        ears.waitForFinished(10000);
    }
    const qint64 brain = brainPid();
    if (app.state() != QProcess::NotRunning) {
        app.terminate();
        if (!app.waitForFinished(30000)) {
            app.kill();
            app.waitForFinished(10000);
        }
    }
    // Every brain the app started that is still there (the app should have ended the last one itself).
    for (const QJsonObject& launch : jsonLines(scratch.filePath(QStringLiteral("launches.jsonl")))) {
        const qint64 pid = launch.value(QStringLiteral("pid")).toInteger();
        // A pid from the list may belong to a brain long gone and have been given to an unrelated
        // process since, so the command line is checked before any signal is sent.
        if (processAlive(pid) && isStandInBrain(pid))
            endProcess(pid, 5000);
    }
    if (processAlive(brain) && isStandInBrain(brain))
        endProcess(brain, 5000);
}

// Runs a second copy of the app to its end and returns its exit code and merged output. Call it
// after `start`, which sets the environment copied here: without it the copy would run with the
// test's own home. Gives nothing when the copy crashes, cannot start or is still running after
// `timeout`.
std::optional<ZorvikUser::Ended> ZorvikUser::launchAgain(const QStringList& arguments, int timeout) const
{
    QProcess again;
    again.setProcessEnvironment(app.processEnvironment());
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    again.start(QStringLiteral(ZORVIK_EXECUTABLE), arguments);
    if (!again.waitForFinished(timeout) || again.exitStatus() != QProcess::NormalExit) {
        qWarning().noquote() << "the second zorvik did not end; its output:\n" << again.readAll();
        again.kill();
        again.waitForFinished(10000);
        return std::nullopt;
    }
    return Ended {again.exitCode(), QString::fromLocal8Bit(again.readAll())};
}

qint64 ZorvikUser::pid() const
{
    return app.processId();
}

bool ZorvikUser::isRunning() const
{
    return app.state() != QProcess::NotRunning;
}

// Changes one route in the scenario kept in memory, then writes the whole file again. A null or
// undefined answer removes the route. The memory copy is the source: changes made to the file by
// other means are lost at the next write.
void ZorvikUser::setRoute(const QString& route, const QJsonValue& answers)
{
    QJsonObject routes = scenario.value(QStringLiteral("routes")).toObject();
    if (answers.isUndefined() || answers.isNull())
        routes.remove(route);
    else
        routes[route] = answers;
    scenario[QStringLiteral("routes")] = routes;
    writeScenario();
}

// Works like `setRoute`, but on a top-level key. Setting "routes" here replaces all routes at
// once, and a different "log" or "launches" would cut off the methods that read those files.
void ZorvikUser::setScenarioKey(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        scenario.remove(key);
    else
        scenario[key] = value;
    writeScenario();
}

// Launches are appended, so the last entry is the latest brain. The pid is 0 before the first
// launch, and it stays the same after that brain has ended.
qint64 ZorvikUser::brainPid() const
{
    const QList<QJsonObject> launches = jsonLines(scratch.filePath(QStringLiteral("launches.jsonl")));
    return launches.isEmpty() ? 0 : launches.last().value(QStringLiteral("pid")).toInteger();
}

int ZorvikUser::brainLaunches() const
{
    return int(jsonLines(scratch.filePath(QStringLiteral("launches.jsonl"))).size());
}

// An empty method or path matches any: an empty method with "/state" gives both the GET and the
// POST requests to it. The order of the log is kept, which the `seen` counts of the waiting
// methods rely on.
QList<QJsonObject> ZorvikUser::requests(const QString& method, const QString& path) const
{
    QList<QJsonObject> all = jsonLines(requestLogPath());
    if (method.isEmpty() && path.isEmpty())
        return all;
    QList<QJsonObject> some;
    for (const QJsonObject& entry : all)
        if ((method.isEmpty() || entry[QStringLiteral("method")].toString() == method)
            && (path.isEmpty() || entry[QStringLiteral("path")].toString() == path))
            some.append(entry);
    return some;
}

// `seen` is how many matching requests the caller already knows of. With 2 it waits for a third.
// Take the count before the action that causes the request, or a quick one is counted as old. The
// result is the newest match, which need not be the first new one if several arrived between two
// looks.
std::optional<QJsonObject> ZorvikUser::waitForRequest(
    const QString& method, const QString& path, qsizetype seen, int timeout) const
{
    QList<QJsonObject> found;
    if (!waitUntil(
            [&] {
                found = requests(method, path);
                return found.size() > seen;
            },
            timeout))
        return std::nullopt;
    return found.last();
}

// Returns the first request from index `seen` on whose text is exactly `text`. With the texts "a",
// "b", "a" and `seen` 1, waiting for "a" skips the first entry and returns the third.
std::optional<QJsonObject> ZorvikUser::waitForText(
    const QString& method, const QString& path, const QString& text, qsizetype seen, int timeout) const
{
    std::optional<QJsonObject> found;
    // The result of the wait is not needed, since `found` stays empty on a timeout.
    waitUntil(
        [&] {
            const QList<QJsonObject> all = requests(method, path);
            for (qsizetype i = seen; i < all.size() && !found; ++i)
                if (bodyText(all[i]) == text)
                    found = all[i];
            return found.has_value();
        },
        timeout);
    return found;
}

// The log holds the body as a string, which is itself JSON and so is parsed a second time. A body
// that is no JSON object, or has no "text", gives an empty string.
QString ZorvikUser::bodyText(const QJsonObject& request)
{
    return QJsonDocument::fromJson(request[QStringLiteral("body")].toString().toUtf8())
        .object()[QStringLiteral("text")]
        .toString();
}

QString ZorvikUser::log() const
{
    QFile file(appLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gathers what a failed test needs to be understood: the app's output, the requests in order, and
// what is on screen now. Call it while the app still runs, since `seen` finds nothing afterwards.
QString ZorvikUser::failureReport() const
{
    QStringList requested;
    for (const QJsonObject& request : requests())
        requested << request.value(QStringLiteral("method")).toString() + u' '
                + request.value(QStringLiteral("path")).toString();
    QStringList showing;
    for (const Seen& one : seen())
        showing << QStringLiteral("%1 '%2' '%3'").arg(one.role, one.name, one.text.left(60));
    // This form of `arg` fills all three places in one pass, so a "%2" inside the app's output
    // stays as it is. Chained calls would replace it.
    return QStringLiteral("zorvik's output:\n%1\nthe brain's requests:\n%2\nshowing:\n%3")
        .arg(log(), requested.join(u'\n'), showing.join(u'\n'));
}

bool ZorvikUser::logContains(const QString& text) const
{
    return log().contains(text);
}

bool ZorvikUser::waitForLog(const QString& text, int timeout) const
{
    return waitUntil([&] { return logContains(text); }, timeout);
}

// Counts occurrences, not lines. Comparing with a count taken earlier tells whether a message came
// again, which `waitForLog` cannot: it is satisfied by an old one.
int ZorvikUser::logCount(const QString& text) const
{
    return int(log().count(text));
}

namespace {

QString soundFileName(const QString& sentence)
{
    // The name follows from the sentence alone, so `prepare` and `say` arrive at the same file
    // without keeping a table, and characters that do not belong in a file name never reach it.
    return QStringLiteral("said-%1.wav").arg(qHash(sentence));
}

} // namespace

// Turns the sentence into a sound file once and reuses it afterwards. Calling it ahead of time
// keeps the synthesis out of the moment when `say` has to be quick.
bool ZorvikUser::prepare(const QString& sentence)
{
    const QString wav = scratch.filePath(soundFileName(sentence));
    if (QFile::exists(wav))
        return true;
    QStringList arguments {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("150"),
        QStringLiteral("-w"), wav, sentence};
    // With this option the tags are read as speech markup, for pauses and the like, instead of
    // being spoken.
    if (sentence.startsWith(QStringLiteral("<speak>")))
        arguments.prepend(QStringLiteral("-m"));
    if (run(QStringLiteral("espeak-ng"), arguments))
        return true;
    qWarning() << "espeak-ng could not speak" << sentence;
    return false;
}

// Plays into the sink "micfeed" and returns when playback has ended, so the sentence is over by
// then. `run` stops waiting after 60 s, which makes a longer sentence fail.
bool ZorvikUser::say(const QString& sentence)
{
    return prepare(sentence)
        && run(QStringLiteral("paplay"),
            {QStringLiteral("-d"), QStringLiteral("micfeed"), scratch.filePath(soundFileName(sentence))});
}

bool ZorvikUser::microphoneIsOpen()
{
    // A source output is PulseAudio's term for a stream that is recording. Any program's stream
    // counts, and an empty list means nobody is recording.
    QProcess pactl;
    pactl.start(
        QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return pactl.waitForFinished(10000) && !pactl.readAllStandardOutput().trimmed().isEmpty();
}

// The key stays down until `release`, which allows holding it or building a chord: press
// "Control_L", tap "space", release "Control_L".
void ZorvikUser::press(const QByteArray& key)
{
    display->key(key, true);
}

void ZorvikUser::release(const QByteArray& key)
{
    display->key(key, false);
}

void ZorvikUser::tap(const QByteArray& key)
{
    press(key);
    release(key);
}

void ZorvikUser::moveTo(const QPoint& point)
{
    // Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent(display->x, -1, point.x(), point.y(), CurrentTime);
    XSync(display->x, False);
}

// Buttons have their X numbers: 1 is the left one, 3 the right one, which `openTrayMenu` uses. The
// pointer moves first because a button event carries no position of its own.
void ZorvikUser::click(const QPoint& point, int button)
{
    moveTo(point);
    XTestFakeButtonEvent(display->x, unsigned(button), True, CurrentTime);
    XSync(display->x, False);
    XTestFakeButtonEvent(display->x, unsigned(button), False, CurrentTime);
    XSync(display->x, False);
}

// The keys go to whatever window has the keyboard, so the caller has to see to the focus first, as
// `ask` does. The 20 ms between keys give the receiver time to follow.
bool ZorvikUser::type(const QString& text)
{
    return run(
        QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// A snapshot of what the app shows right now; the entries do not follow later changes. Empty when
// the app is not running.
QList<ZorvikUser::Seen> ZorvikUser::seen() const
{
    QList<Seen> all;
    const qint64 appPid = pid();
    if (appPid <= 0)
        return all;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* node = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        // Matched by pid rather than by name, so another copy of the app on the same desktop is
        // not mixed in.
        if (node && atspi_accessible_get_process_id(node, nullptr) == appPid)
            collect(node, 0, all);
        if (node)
            g_object_unref(node);
    }
    g_object_unref(desktop);
    return all;
}

// Takes a new snapshot at each call. Among several matches the first in tree order wins, which
// puts a container before what it contains.
std::optional<ZorvikUser::Seen> ZorvikUser::find(const std::function<bool(const Seen&)>& match) const
{
    for (const Seen& one : seen())
        if (match(one))
            return one;
    return std::nullopt;
}

// Looks at least once, even with a timeout of 0. The result is the state at the look that matched,
// so its rectangle may be out of date if the window is still moving.
std::optional<ZorvikUser::Seen> ZorvikUser::waitFor(const std::function<bool(const Seen&)>& match, int timeout) const
{
    std::optional<Seen> found;
    waitUntil([&] { return (found = find(match)).has_value(); }, timeout);
    return found;
}

// Uses a connection of its own and so needs nothing from the object. Gives a null image when there
// is no display or the picture cannot be read.
QImage ZorvikUser::screenshot()
{
    ::Display* x = XOpenDisplay(nullptr);
    if (!x)
        return {};
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    XGetWindowAttributes(x, root, &attributes);
    QImage image;
    if (XImage* shot
        = XGetImage(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap)) {
        // The format below fits only 32 bits per pixel; other depths leave the image null.
        // `QImage` merely refers to the pixels here, so `copy` is needed before `XDestroyImage`
        // frees them.
        if (shot->bits_per_pixel == 32)
            image = QImage(reinterpret_cast<const uchar*>(shot->data), shot->width, shot->height, shot->bytes_per_line,
                QImage::Format_RGB32)
                        .copy();
        XDestroyImage(shot);
    }
    XCloseDisplay(x);
    return image;
}

// Nothing but the pointer resting near the top edge opens the panel. The move is repeated at each
// look, so the pointer is brought back if something else has moved it.
std::optional<ZorvikUser::Seen> ZorvikUser::openAskField(int timeout)
{
    std::optional<Seen> field;
    waitUntil(
        [&] {
            moveTo(QPoint(640, 8));
            field = find(isAskField);
            return field.has_value();
        },
        timeout);
    return field;
}

// Opens the panel, gives its field the keyboard, types and presses Return. True means that the
// question was sent, not that it was answered: wait for the request or the reply separately.
// `openTimeout` applies to each of the three attempts, so the total can be longer.
bool ZorvikUser::ask(const QString& question, int openTimeout)
{
    // Keys typed before the click has given the field the keyboard go to whatever had it. A click that did not
    // give it the keyboard (the panel was still settling under the pointer) is made again, as a user would.
    bool focused = false;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
        const std::optional<Seen> field = openAskField(openTimeout);
        if (!field) {
            qWarning("no ask field showed");
            return false;
        }
        click(field->rect.center());
        focused = waitFor([&](const Seen& one) { return isAskField(one) && one.focused; }, turnWait / 4).has_value();
    }
    if (!focused) {
        qWarning("the ask field never got the keyboard");
        return false;
    }
    if (!type(question))
        return false;
    // `type` returns when the keys are sent, not when the field has taken them; an early Return
    // would send half a question. The comparison is exact, so text left over in the field also
    // ends here.
    if (!waitFor([&](const Seen& one) { return isAskField(one) && one.text == question; })) {
        const std::optional<Seen> now = find(isAskField);
        qWarning().noquote() << "the ask field holds" << (now ? now->text : QStringLiteral("(gone)")) << "instead of"
                             << question;
        return false;
    }
    tap("Return");
    return true;
}

std::optional<QRect> ZorvikUser::trayIcon()
{
    // The tray host embeds the icon's window: `"Zorvik": ("zorvik" "Zorvik")  22x22+0+0  +1233+1`, the last pair
    // being the position on the screen.
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(20000))
        return std::nullopt;
    // Groups 1 and 2 are the size, 3 and 4 the position on the screen; the offset within the
    // parent is skipped. The sample line above gives a rectangle at (1233, 1), 22 by 22.
    static const QRegularExpression icon(
        QStringLiteral(R"re(\("zorvik" "[^"]*"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
    const QString listing = QString::fromUtf8(tree.readAllStandardOutput());
    for (auto it = icon.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QRect rect(
            match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(), match.captured(2).toInt());
        // Other windows of the app carry the same class name. The size limit leaves out the larger
        // ones, and the sign test those placed off the screen.
        if (rect.width() <= 48 && rect.height() <= 48 && rect.x() >= 0 && rect.y() >= 0)
            return rect;
    }
    return std::nullopt;
}

// The share of the icon's pixels, from 0 to 1, that are close to `colour`. Close means that the
// differences of red, green and blue add up to less than 60: (220, 40, 50) is near (200, 30, 30)
// with 50, while (230, 50, 50) is not with 70. No icon gives 0.
double ZorvikUser::trayIconShare(const QColor& colour)
{
    const std::optional<QRect> icon = trayIcon();
    if (!icon)
        return 0;
    const QImage shot = screenshot();
    int near = 0;
    int all = 0;
    for (int y = icon->top(); y <= icon->bottom(); ++y)
        for (int x = icon->left(); x <= icon->right(); ++x) {
            // Pixels outside the picture count neither as near nor in the total. With a null
            // screenshot the total stays 0, which the return handles.
            if (!shot.valid(x, y))
                continue;
            const QColor pixel = shot.pixelColor(x, y);
            ++all;
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue())
                < 60)
                ++near;
        }
    return all > 0 ? double(near) / all : 0;
}

// Finds the open menu among the root's children and returns its place on the screen. It also
// leaves the window's id in `menuWindow`, from which `openTrayMenu` reads the picture, so that id
// is only meaningful after a call that found something.
std::optional<QRect> ZorvikUser::popupMenu() const
{
    ::Display* x = display->x;
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom popup = XInternAtom(x, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    const Atom normal = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
    // Reads one property of 32-bit items.
    const auto items = [x](Window window, Atom property, Atom kind) {
        QList<unsigned long> values;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, window, property, 0, 32, False, kind, &actual, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            // Xlib hands over 32-bit items as C longs, which take 8 bytes on 64-bit Linux; reading
            // them as 32-bit integers would give wrong values.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values = QList<unsigned long>(longs, longs + count);
        }
        // Done outside the branch above, because data of another format was allocated too.
        if (data)
            XFree(data);
        return values;
    };
    // A popup is never reparented by the window manager: it is an override-redirect child of the root. Qt gives
    // the tray's menu (a menu without a parent) the normal window type, other menus the popup-menu type; the
    // app's other override-redirect windows (the cursor's) are of their own types.
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<QRect> found;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // The window may be gone since the list was made; the call then fails and the window is
        // skipped.
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable
            || !attributes.override_redirect)
            continue;
        const QList<unsigned long> types = items(children[i], type, XA_ATOM);
        // The normal type counts only when it is the sole one. A window without a pid property
        // yields 0 here, which no running app has.
        if (!(types.contains(popup) || types == QList<unsigned long> {normal})
            || items(children[i], pidAtom, XA_CARDINAL).value(0) != (unsigned long)(pid()))
            continue;
        // The window is a direct child of the root, so its position is already in screen
        // coordinates.
        found = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
        menuWindow = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// Opens the tray menu if needed and returns its rows from top to bottom, in screen coordinates.
// Separators are not among them, so the indexes count text rows only. The timeout applies to the
// opening and to the reading separately. An empty list means that the menu did not open or no row
// was recognised.
QList<QRect> ZorvikUser::openTrayMenu(int timeout)
{
    std::optional<QRect> menu;
    const bool opened = waitUntil(
        [&] {
            // Looks before it clicks, so a menu that is already open is used as it is.
            if ((menu = popupMenu()))
                return true;
            if (const std::optional<QRect> icon = trayIcon())
                click(icon->center(), 3);
            // Gives each click 5 s to bring up the menu. After that the outer wait finds the icon
            // again, which may have appeared or moved meanwhile, and clicks once more.
            return waitUntil([&] { return (menu = popupMenu()).has_value(); }, 5000);
        },
        timeout);
    QList<QRect> rows;
    if (!opened)
        return rows;
    // The menu is drawn once it is mapped; a band of text rows is a row of the menu. The menu's background is
    // the colour of its left margin; what differs from it inside the margins is ink. The menu's own picture is
    // read, not the screen's: the compositor keeps it whole where the pointer's caption lies over it.
    waitUntil(
        [&] {
            // Each look starts afresh, so rows from a half-drawn menu do not pile up.
            rows.clear();
            QImage shot;
            if (XImage* picture = XGetImage(display->x, menuWindow, 0, 0, unsigned(menu->width()),
                    unsigned(menu->height()), AllPlanes, ZPixmap)) {
                if (picture->bits_per_pixel == 32)
                    shot = QImage(reinterpret_cast<const uchar*>(picture->data), picture->width, picture->height,
                        picture->bytes_per_line, QImage::Format_RGB32)
                               .copy();
                XDestroyImage(picture);
            }
            // The scan leaves out 6 pixels on either side, so a very narrow picture has nothing
            // useful to read.
            if (shot.isNull() || shot.width() < 20)
                return false;
            const QColor background = shot.pixelColor(2, shot.height() / 2);
            int bandStart = -1;
            // Runs one line past the bottom. That extra line has no ink, and so closes a band that
            // reaches the last line of the picture.
            for (int y = 0; y <= shot.height(); ++y) {
                bool ink = false;
                for (int x = 6; y < shot.height() && x < shot.width() - 6 && !ink; ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    ink = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                            + std::abs(pixel.blue() - background.blue())
                        > 90;
                }
                if (ink && bandStart < 0)
                    bandStart = y;
                if (!ink && bandStart >= 0) {
                    // Separators and the frame are a line or two; text is taller.
                    if (y - bandStart >= 5)
                        rows.append(
                            QRect(menu->left() + 6, menu->top() + bandStart, menu->width() - 12, y - bandStart));
                    bandStart = -1;
                }
            }
            // Fewer than two rows is taken for a menu still being drawn. On a timeout the rows
            // found last are returned all the same.
            return rows.size() >= 2;
        },
        timeout);
    return rows;
}

// Returns true once the menu has closed after the click. Whether the chosen command did its work
// is for the caller to check.
bool ZorvikUser::chooseInTrayMenu(int row, int timeout)
{
    // A row that shows or hides while the menu is open (the shortcut warnings do) moves the rows under the pointer.
    // A click that meets no enabled row leaves the menu open; the user reads the menu again and clicks once more.
    // Choosing a row closes the menu at once, so a menu still open after a long while was never chosen from.
    const QDeadlineTimer deadline(timeout);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Both attempts share one deadline, so the second only gets the time the first has left
        // over.
        const QList<QRect> rows = openTrayMenu(int(deadline.remainingTime()));
        // Negative rows count from the end: with 5 rows, -1 becomes 4, the last. -6 becomes -1 and
        // is refused below, as is 5.
        const qsizetype index = row < 0 ? rows.size() + row : row;
        if (index < 0 || index >= rows.size()) {
            qWarning() << "the tray menu has no row" << row << "of" << rows;
            return false;
        }
        // The pointer comes to rest on the row before the click, as a hand's does; the menu then closes.
        const QPoint target(rows[index].left() + 30, rows[index].center().y());
        // Coming from 4 pixels to the left makes sure the menu sees a movement onto the row, even
        // if the pointer was already at the target.
        moveTo(target + QPoint(-4, 0));
        moveTo(target);
        click(target);
        if (waitUntil([this] { return !popupMenu(); }, 15000))
            return true;
        qWarning() << "the tray menu stayed open after a click on row" << row << "of" << rows << "and"
                   << popupMenu().value_or(QRect());
    }
    return false;
}

// Records what the sink "speaker" plays into a file, until `stop`. The rate, the single channel
// and the 16-bit samples are what `loudSeconds` counts with, so they have to be changed together.
// Starting again empties the file.
bool ZorvikUser::startHearing()
{
    ears.setStandardOutputFile(scratch.filePath(QStringLiteral("speaker.raw")));
    ears.start(QStringLiteral("parec"),
        {QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--rate=16000"),
            QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"), QStringLiteral("--raw"),
            QStringLiteral("--latency-msec=50")});
    if (!ears.waitForStarted(30000)) {
        qWarning() << "parec did not start:" << ears.errorString();
        return false;
    }
    return true;
}

// Everything recorded so far; it can be called while the recording goes on.
QByteArray ZorvikUser::heard() const
{
    QFile file(scratch.filePath(QStringLiteral("speaker.raw")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds up the time in which the sound is louder than `level`, on a scale from 0 to 1. It works in
// windows of 800 samples, a twentieth of a second at 16 kHz, and so 8 loud windows give 0.4 s. A
// rest shorter than a window is ignored: of 1700 samples the last 100 do not count.
double ZorvikUser::loudSeconds(const QByteArray& pcm, double level)
{
    constexpr qsizetype window = 16000 / 20;
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    int loud = 0;
    for (qsizetype start = 0; start + window <= count; start += window) {
        double sum = 0;
        for (qsizetype i = start; i < start + window; ++i)
            sum += double(samples[i]) * samples[i];
        // The root mean square of the window relative to full scale; a steady amplitude of 3277
        // comes out at about 0.1.
        if (std::sqrt(sum / double(window)) / 32768.0 > level)
            ++loud;
    }
    return loud / 20.0;
}

// Listening on port 0 lets the system pick a free one. The probe closes on return, which leaves
// the port for the brain to take. 0 means that none could be had.
quint16 ZorvikUser::freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool ZorvikUser::listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // On the loopback a closed port refuses at once, so the 10 s are rarely used up.
    return socket.waitForConnected(10000);
}

// Finds the processes that belong to this user by the scenario path in their environment, which
// children inherit from the app. The path lies in this object's own scratch folder, so those of
// tests running alongside are not found.
QList<qint64> ZorvikUser::processes() const
{
    const QByteArray mark = "BRAIN_FIXTURE_SCENARIO=" + scenarioPath().toUtf8();
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // The folder also holds entries that are no processes, such as "sys".
        if (!number)
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // Compares whole entries, so a path that merely begins the same does not match. Processes
        // that have just ended, or belong to someone else, cannot be opened and are passed over.
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(mark))
            found.append(pid);
    }
    return found;
}

bool ZorvikUser::waitUntil(const std::function<bool()>& condition, int timeout)
{
    // A tenth of a second between looks: the conditions read files and walk the accessibility tree.
    const QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so it runs at least once, even with a timeout
    // of 0. A slow condition is not interrupted and can carry the wait past its timeout.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Keeps the test's own events going while it waits, which a plain sleep would not.
        QTest::qWait(100);
    }
    return true;
}
