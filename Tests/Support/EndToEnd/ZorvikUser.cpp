#include "ZorvikUser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTest>
#include <QtDebug>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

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
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Ends a process by its pid: SIGTERM, then SIGKILL when it has not gone within `grace` ms. Only for processes
// of ours (the brain is checked by its command line before).
void endProcess(qint64 pid, int grace)
{
    if (!processAlive(pid))
        return;
    ::kill(pid_t(pid), SIGTERM);
    if (!ZorvikUser::waitUntil([pid] { return !processAlive(pid); }, grace))
        ::kill(pid_t(pid), SIGKILL);
}

bool isStandInBrain(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("app.bridge_server");
}

void collect(AtspiAccessible* node, int depth, QList<ZorvikUser::Seen>& out)
{
    if (!node || depth > 40)
        return;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
    if (!showing && depth > 0)
        return;
    if (depth > 0) {
        ZorvikUser::Seen seen;
        gchar* role = atspi_accessible_get_role_name(node, nullptr);
        gchar* name = atspi_accessible_get_name(node, nullptr);
        seen.role = QString::fromUtf8(role ? role : "");
        seen.name = QString::fromUtf8(name ? name : "");
        g_free(role);
        g_free(name);
        if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
            gchar* contents = atspi_text_get_text(text, 0, -1, nullptr);
            seen.text = QString::fromUtf8(contents ? contents : "");
            g_free(contents);
            g_object_unref(text);
        }
        if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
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
        collect(child, depth + 1, out);
        if (child)
            g_object_unref(child);
    }
}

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
    ::Display* x = XOpenDisplay(nullptr);
    ~Display()
    {
        if (x)
            XCloseDisplay(x);
    }
    void key(const QByteArray& name, bool down)
    {
        const KeySym sym = XStringToKeysym(name.constData());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
        if (code == 0) {
            qWarning() << "no key named" << name;
            return;
        }
        XTestFakeKeyEvent(x, code, down ? True : False, CurrentTime);
        XSync(x, False);
    }
};

ZorvikUser::ZorvikUser()
    : display(std::make_unique<Display>())
{
    static const bool accessibility = [] {
        atspi_init();
        return true;
    }();
    Q_UNUSED(accessibility);
    // Standard output and error of the app go to a file the test reads while it runs.
    app.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes must not leave the app (and through it the brain) behind.
    app.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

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
    scenario[QStringLiteral("log")] = requestLogPath();
    scenario[QStringLiteral("dump")] = launchDumpPath();
    scenario[QStringLiteral("launches")] = scratch.filePath(QStringLiteral("launches.jsonl"));
    QJsonObject routes = scenario.value(QStringLiteral("routes")).toObject();
    for (auto it = options.routes.cbegin(); it != options.routes.cend(); ++it)
        routes[it.key()] = it.value();
    scenario[QStringLiteral("routes")] = routes;
    writeScenario();

    port = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString homeFolder = home();
    QDir().mkpath(homeFolder);
    env.insert(QStringLiteral("HOME"), homeFolder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), homeFolder + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), homeFolder + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), homeFolder + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), homeFolder + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("BRAIN_FIXTURE_SCENARIO"), scenarioPath());
    env.insert(QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(port));
    env.insert(QStringLiteral("HALVO_REPO"), QStringLiteral(ZORVIK_BRAIN_FIXTURE_DIR));
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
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
    if (!options.waitForBrain)
        return true;
    // The agent-event poll starts once the brain's launch state is applied: from then on the app takes turns.
    if (!waitForRequest(QStringLiteral("GET"), QStringLiteral("/agent-events"), 0, startWait)) {
        qWarning().noquote() << "zorvik did not reach its brain; its output:\n" << log();
        return false;
    }
    return true;
}

void ZorvikUser::stop()
{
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
        if (processAlive(pid) && isStandInBrain(pid))
            endProcess(pid, 5000);
    }
    if (processAlive(brain) && isStandInBrain(brain))
        endProcess(brain, 5000);
}

qint64 ZorvikUser::pid() const
{
    return app.processId();
}

bool ZorvikUser::isRunning() const
{
    return app.state() != QProcess::NotRunning;
}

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

void ZorvikUser::setScenarioKey(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        scenario.remove(key);
    else
        scenario[key] = value;
    writeScenario();
}

qint64 ZorvikUser::brainPid() const
{
    const QList<QJsonObject> launches = jsonLines(scratch.filePath(QStringLiteral("launches.jsonl")));
    return launches.isEmpty() ? 0 : launches.last().value(QStringLiteral("pid")).toInteger();
}

int ZorvikUser::brainLaunches() const
{
    return int(jsonLines(scratch.filePath(QStringLiteral("launches.jsonl"))).size());
}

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

std::optional<QJsonObject> ZorvikUser::waitForText(
    const QString& method, const QString& path, const QString& text, qsizetype seen, int timeout) const
{
    std::optional<QJsonObject> found;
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

bool ZorvikUser::logContains(const QString& text) const
{
    return log().contains(text);
}

bool ZorvikUser::waitForLog(const QString& text, int timeout) const
{
    return waitUntil([&] { return logContains(text); }, timeout);
}

int ZorvikUser::logCount(const QString& text) const
{
    return int(log().count(text));
}

namespace {

QString soundFileName(const QString& sentence)
{
    return QStringLiteral("said-%1.wav").arg(qHash(sentence));
}

} // namespace

bool ZorvikUser::prepare(const QString& sentence)
{
    const QString wav = scratch.filePath(soundFileName(sentence));
    if (QFile::exists(wav))
        return true;
    if (run(QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("150"),
                QStringLiteral("-w"), wav, sentence}))
        return true;
    qWarning() << "espeak-ng could not speak" << sentence;
    return false;
}

bool ZorvikUser::say(const QString& sentence)
{
    return prepare(sentence)
        && run(QStringLiteral("paplay"),
            {QStringLiteral("-d"), QStringLiteral("micfeed"), scratch.filePath(soundFileName(sentence))});
}

bool ZorvikUser::microphoneIsOpen()
{
    QProcess pactl;
    pactl.start(
        QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return pactl.waitForFinished(10000) && !pactl.readAllStandardOutput().trimmed().isEmpty();
}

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
    XTestFakeMotionEvent(display->x, -1, point.x(), point.y(), CurrentTime);
    XSync(display->x, False);
}

void ZorvikUser::click(const QPoint& point, int button)
{
    moveTo(point);
    XTestFakeButtonEvent(display->x, unsigned(button), True, CurrentTime);
    XSync(display->x, False);
    XTestFakeButtonEvent(display->x, unsigned(button), False, CurrentTime);
    XSync(display->x, False);
}

bool ZorvikUser::type(const QString& text)
{
    return run(
        QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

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
        if (node && atspi_accessible_get_process_id(node, nullptr) == appPid)
            collect(node, 0, all);
        if (node)
            g_object_unref(node);
    }
    g_object_unref(desktop);
    return all;
}

std::optional<ZorvikUser::Seen> ZorvikUser::find(const std::function<bool(const Seen&)>& match) const
{
    for (const Seen& one : seen())
        if (match(one))
            return one;
    return std::nullopt;
}

std::optional<ZorvikUser::Seen> ZorvikUser::waitFor(const std::function<bool(const Seen&)>& match, int timeout) const
{
    std::optional<Seen> found;
    waitUntil([&] { return (found = find(match)).has_value(); }, timeout);
    return found;
}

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
        if (shot->bits_per_pixel == 32)
            image = QImage(reinterpret_cast<const uchar*>(shot->data), shot->width, shot->height, shot->bytes_per_line,
                QImage::Format_RGB32)
                        .copy();
        XDestroyImage(shot);
    }
    XCloseDisplay(x);
    return image;
}

std::optional<ZorvikUser::Seen> ZorvikUser::openAskField(int timeout)
{
    std::optional<Seen> field;
    waitUntil(
        [&] {
            moveTo(QPoint(640, 8));
            field = find([](const Seen& one) { return one.role == u"text" && one.rect.isValid(); });
            return field.has_value();
        },
        timeout);
    return field;
}

std::optional<QRect> ZorvikUser::trayIcon()
{
    // The tray host embeds the icon's window: `"Zorvik": ("zorvik" "Zorvik")  22x22+0+0  +1233+1`, the last pair
    // being the position on the screen.
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(20000))
        return std::nullopt;
    static const QRegularExpression icon(
        QStringLiteral(R"re(\("zorvik" "[^"]*"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
    const QString listing = QString::fromUtf8(tree.readAllStandardOutput());
    for (auto it = icon.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QRect rect(
            match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(), match.captured(2).toInt());
        if (rect.width() <= 48 && rect.height() <= 48 && rect.x() >= 0 && rect.y() >= 0)
            return rect;
    }
    return std::nullopt;
}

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

bool ZorvikUser::waitUntil(const std::function<bool()>& condition, int timeout)
{
    // A tenth of a second between looks: the conditions read files and walk the accessibility tree.
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}
