// SPDX-License-Identifier: Apache-2.0

// How fast a turn feels: the release application, onboarded, with the stand-in brain, driven as a user. Each turn
// holds the hold-to-talk keys (Control+Alt, through XTest) while a spoken question plays into the virtual
// microphone, then lets go. Measured per turn:
//
//   release → /command   from the key release to the brain receiving the turn, minus the whisper grace the turn
//                        waits on purpose (the stand-in's transcription answers too late, so the grace is waited
//                        in full: the worst case a user meets)
//   answer → caption     from the brain sending its answer to the caption shown: the log line the cursor's caption
//                        pill writes when it is laid out and shown with the whole answer (the HUD's caption is set
//                        just before it; the paint itself follows on the next frame and marks nothing observable)
//   answer → audible     from the brain sending its answer to the first audible sample on the speaker's monitor
//
//   typed → /command     from the Return key that sends a question typed into the panel's ask field to the brain
//                        receiving it (after the brain answers, typed turns take the same path as spoken ones)
//
// The brain's times come from its timing log, on the same monotonic clock as ours. The system voice's own
// start-up (from asking speech-dispatcher to speak to its first audible sample, outside the application) is
// measured alike at the end, so that the application's share of answer → audible shows.
//
//   turn_latency [--trace] [turns]   (default 20, after one first turn reported on its own: it loads the speech
//                                    model; --trace prints each spoken turn's log lines from the key release to
//                                    the first audible sample, and each typed turn's to the brain's receipt, timed)
//
// Prints a line per figure and last `turn_latency_score <release → /command ms> <answer → audible ms>` (medians).
//
//   turn_latency --large             instead, typed questions answered with replies of up to megabytes, and one
//                                    over the brain client's limit. Per answer: the longest stall of the
//                                    application's main thread from the brain sending the answer until 8 s later
//                                    (the window manager's ping, sent to one of its windows every 5 ms, is
//                                    answered by that thread), the length of the caption beside the pointer, and
//                                    how much text was sent to the brain to be spoken.
//
// Prints `large_answer <case> stall_ms <ms> floor_ms <ms> caption_chars <n> spoken_chars <n>` per answer, where the
// floor is the longest wait over the same span for a window that answers at once (the X server's and the machine's
// share), and last `large_answer_score <the longest stall of them, ms>`.
#include "BenchApp.h"
#include "Support/Audio/SpokenAudio.h"
#include "Support/Audio/XTestKeyboard.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr double whisperGrace = 0.7;
constexpr int sampleRate = 16000;
// About -30 dBFS: far above the null sink's silence, well below speech.
constexpr int audibleLevel = 1000;
const char* const question = "what time is it";
const char* const answer = "It is twelve o'clock now.";

double seconds(SteadyClock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// The speaker, heard through its monitor: the times at which loud samples were played.
class SpeakerEar {
public:
    bool start()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return false;
        recorder = ::fork();
        if (recorder == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
            ::execlp("parec", "parec", "-d", "speaker.monitor", "--rate=16000", "--channels=1", "--format=s16le",
                "--raw", "--latency-msec=5", nullptr);
            ::_exit(127);
        }
        ::close(ends[1]);
        if (recorder < 0) {
            ::close(ends[0]);
            return false;
        }
        input = ends[0];
        reader = std::thread([this] { listen(); });
        return true;
    }

    ~SpeakerEar()
    {
        if (recorder > 0) {
            ::kill(recorder, SIGTERM);
            ::waitpid(recorder, nullptr, 0);
        }
        if (reader.joinable())
            reader.join();
        if (input >= 0)
            ::close(input);
    }

    // The first audible sample after `after`, waiting at most `patience` for it.
    std::optional<double> firstAudibleAfter(double after, std::chrono::milliseconds patience)
    {
        const auto deadline = SteadyClock::now() + patience;
        while (SteadyClock::now() < deadline) {
            {
                std::lock_guard guard(lock);
                for (const double time : loud)
                    if (time > after)
                        return time;
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    // Whether the speaker stayed quiet over the last `span`.
    bool quietFor(std::chrono::milliseconds span)
    {
        std::lock_guard guard(lock);
        return loud.empty() || loud.back() < seconds(SteadyClock::now()) - double(span.count()) / 1000;
    }

private:
    void listen()
    {
        // Reads of up to 5 ms: a read returns once its last sample has been played.
        std::vector<qint16> chunk(sampleRate / 200);
        for (;;) {
            const ssize_t bytes = ::read(input, chunk.data(), chunk.size() * sizeof(qint16));
            if (bytes <= 0)
                return;
            const std::size_t got = std::size_t(bytes) / sizeof(qint16);
            const double arrived = seconds(SteadyClock::now());
            for (std::size_t i = 0; i < got; ++i) {
                if (std::abs(int(chunk[i])) < audibleLevel)
                    continue;
                std::lock_guard guard(lock);
                loud.push_back(arrived - double(got - 1 - i) / sampleRate);
                break;
            }
        }
    }

    pid_t recorder = -1;
    int input = -1;
    std::thread reader;
    std::mutex lock;
    std::vector<double> loud; // one per chunk that held a loud sample
};

// The application's log as it is written, each line stamped when it appeared in the file (polled every
// millisecond; the application writes its lines unbuffered).
class LogWatch {
public:
    explicit LogWatch(QString path)
        : path(std::move(path))
        , reader([this] { follow(); })
    {
    }

    ~LogWatch()
    {
        stopping = true;
        reader.join();
    }

    // When the first line starting with `prefix` appeared after `after`, waiting at most `patience` for it.
    std::optional<double> firstAfter(const QByteArray& prefix, double after, std::chrono::milliseconds patience)
    {
        const auto deadline = SteadyClock::now() + patience;
        while (SteadyClock::now() < deadline) {
            {
                std::lock_guard guard(lock);
                for (const auto& [time, line] : lines)
                    if (time > after && line.startsWith(prefix))
                        return time;
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    // The lines that appeared in [from, to], each with its time.
    std::vector<std::pair<double, QByteArray>> between(double from, double to)
    {
        std::lock_guard guard(lock);
        std::vector<std::pair<double, QByteArray>> found;
        for (const auto& entry : lines)
            if (entry.first >= from && entry.first <= to)
                found.push_back(entry);
        return found;
    }

private:
    void follow()
    {
        QFile file(path);
        QByteArray partial;
        while (!stopping) {
            if (!file.isOpen())
                file.open(QIODevice::ReadOnly);
            const QByteArray fresh = file.isOpen() ? file.readAll() : QByteArray();
            const double now = seconds(SteadyClock::now());
            partial += fresh;
            for (qsizetype end = partial.indexOf('\n'); end >= 0; end = partial.indexOf('\n')) {
                std::lock_guard guard(lock);
                lines.emplace_back(now, partial.left(end));
                partial.remove(0, end + 1);
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    QString path;
    std::atomic<bool> stopping = false;
    std::mutex lock;
    std::vector<std::pair<double, QByteArray>> lines;
    std::thread reader; // last: it starts once the rest is ready
};

struct Timing {
    double received = 0;
    double answered = 0;
};

// The stand-in brain's timing log: the first request to `path` the brain received after `after`, once it is there.
// Matching by time, not by count, keeps a turn that never arrived (or arrived late) from shifting the turns after it.
std::optional<Timing> brainTiming(const QString& log, const QString& path, double after, std::chrono::seconds patience)
{
    const auto deadline = SteadyClock::now() + patience;
    while (SteadyClock::now() < deadline) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QJsonObject entry = QJsonDocument::fromJson(line).object();
                const double received = entry.value(QStringLiteral("received")).toDouble();
                if (entry.value(QStringLiteral("path")).toString() == path && received > after)
                    return Timing {received, entry.value(QStringLiteral("answered")).toDouble()};
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

void play(const QString& wav)
{
    QProcess::execute(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), wav});
}

// The pointer, moved and clicked through XTest on a connection of its own.
class Pointer {
public:
    Pointer()
        : display(XOpenDisplay(nullptr))
    {
    }
    ~Pointer()
    {
        if (display)
            XCloseDisplay(display);
    }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    bool isOpen() const { return display != nullptr; }
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
    }
    void click(int x, int y)
    {
        moveTo(x, y);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

private:
    ::Display* display;
};

// The centre of a text field of the application's that is showing on screen, read from its accessibility tree.
std::optional<std::pair<int, int>> showingTextField(AtspiAccessible* node, int depth = 0)
{
    if (!node || depth > 40)
        return std::nullopt;
    if (depth > 0) {
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
        if (!showing)
            return std::nullopt;
        if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_TEXT) {
            if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
                std::optional<std::pair<int, int>> centre;
                if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                    if (r->width > 0 && r->height > 0)
                        centre = std::pair {r->x + r->width / 2, r->y + r->height / 2};
                    g_free(r);
                }
                g_object_unref(component);
                if (centre)
                    return centre;
            }
        }
    }
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        const auto found = showingTextField(child, depth + 1);
        if (child)
            g_object_unref(child);
        if (found)
            return found;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> askField(qint64 pid)
{
    std::optional<std::pair<int, int>> found;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && atspi_accessible_get_process_id(app, nullptr) == pid)
            found = showingTextField(app);
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

// How long the application's main thread keeps it waiting. The window manager's ping (_NET_WM_PING) goes to one of
// its windows every 5 ms on a connection of our own, and that thread sends the answer, so the longest wait for an
// answer over a span is the longest stall of the thread in it (give or take a ping's interval). The same pings go
// to a window of the probe's own, answered at once by a thread that does nothing else: the floor that the X
// server and the machine's load put under every figure.
class MainThreadProbe {
public:
    enum Target { application, floor };

    MainThreadProbe()
        : display(XOpenDisplay(nullptr))
        , echoDisplay(XOpenDisplay(nullptr))
    {
    }

    ~MainThreadProbe()
    {
        stopping = true;
        if (pinger.joinable())
            pinger.join();
        if (echo.joinable())
            echo.join();
        for (::Display* connection : {display, echoDisplay})
            if (connection)
                XCloseDisplay(connection);
    }

    MainThreadProbe(const MainThreadProbe&) = delete;
    MainThreadProbe& operator=(const MainThreadProbe&) = delete;

    // Starts pinging a window of the process `pid`, once it has one.
    bool start(qint64 pid)
    {
        if (!display || !echoDisplay)
            return false;
        protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        ping = XInternAtom(display, "_NET_WM_PING", False);
        tracks[application].window = windowOf(DefaultRootWindow(display), pid, 0);
        if (!tracks[application].window)
            return false;
        tracks[floor].window = XCreateSimpleWindow(echoDisplay, DefaultRootWindow(echoDisplay), 0, 0, 1, 1, 0, 0, 0);
        XFlush(echoDisplay);
        // The answer goes to the root window, to those who listen for its structure's events.
        XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
        echo = std::thread([this] { answerPings(); });
        pinger = std::thread([this] { run(); });
        return true;
    }

    // The longest wait (ms) for an answer from `target` to a ping sent between `from` and `to`; a ping still
    // unanswered counts until now. Waits up to `patience` for the pings of the span to be answered.
    double longestWait(Target target, double from, double to, std::chrono::seconds patience)
    {
        const Track& track = tracks[target];
        const auto deadline = SteadyClock::now() + patience;
        for (;;) {
            {
                std::lock_guard guard(lock);
                const bool answered = std::none_of(track.pending.begin(), track.pending.end(),
                    [&](const auto& entry) { return entry.second >= from && entry.second <= to; });
                if (answered || SteadyClock::now() > deadline) {
                    double longest = 0;
                    for (const auto& [sentAt, wait] : track.waits)
                        if (sentAt >= from && sentAt <= to)
                            longest = std::max(longest, wait);
                    const double now = seconds(SteadyClock::now());
                    for (const auto& entry : track.pending)
                        if (entry.second >= from && entry.second <= to)
                            longest = std::max(longest, now - entry.second);
                    return longest * 1000;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    // Our pings, told apart from the window manager's (which carry server times).
    static constexpr unsigned long tag = 0x5A000000;

    struct Track {
        Window window = 0;
        std::map<long, double> pending; // sent, not yet answered: when each was sent
        std::vector<std::pair<double, double>> waits; // answered: when each was sent, and its wait (seconds)
    };

    // A window of the process's own that takes part in the ping protocol.
    Window windowOf(Window node, qint64 pid, int depth)
    {
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (depth > 0
            && XGetWindowProperty(
                   display, node, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data) {
            const bool ours = count == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid;
            XFree(data);
            Atom* list = nullptr;
            int listed = 0;
            bool pings = false;
            if (ours && XGetWMProtocols(display, node, &list, &listed)) {
                pings = std::find(list, list + listed, ping) != list + listed;
                XFree(list);
            }
            if (pings)
                return node;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int many = 0;
        if (depth > 3 || !XQueryTree(display, node, &root, &parent, &children, &many))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < many && !found; ++i)
            found = windowOf(children[i], pid, depth + 1);
        if (children)
            XFree(children);
        return found;
    }

    void send(Track& track, unsigned long serial)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = track.window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        event.xclient.data.l[1] = long(tag | (serial & 0xFFFFFF));
        event.xclient.data.l[2] = long(track.window);
        {
            std::lock_guard guard(lock);
            track.pending[event.xclient.data.l[1]] = seconds(SteadyClock::now());
        }
        XSendEvent(display, track.window, False, NoEventMask, &event);
    }

    void run()
    {
        unsigned long serial = 0;
        pollfd connection {ConnectionNumber(display), POLLIN, 0};
        while (!stopping) {
            ++serial;
            for (Track& track : tracks)
                send(track, serial);
            XFlush(display);
            const auto next = SteadyClock::now() + 5ms;
            while (SteadyClock::now() < next) {
                ::poll(&connection, 1, 1);
                while (XPending(display)) {
                    XEvent reply;
                    XNextEvent(display, &reply);
                    if (reply.type != ClientMessage || reply.xclient.message_type != protocols
                        || Atom(reply.xclient.data.l[0]) != ping)
                        continue;
                    const double now = seconds(SteadyClock::now());
                    std::lock_guard guard(lock);
                    for (Track& track : tracks) {
                        const auto sent = Window(reply.xclient.data.l[2]) == track.window
                            ? track.pending.find(reply.xclient.data.l[1])
                            : track.pending.end();
                        if (sent == track.pending.end())
                            continue;
                        track.waits.emplace_back(sent->second, now - sent->second);
                        track.pending.erase(sent);
                    }
                }
            }
        }
    }

    // The floor's window: each ping answered as the application answers it, at once.
    void answerPings()
    {
        pollfd connection {ConnectionNumber(echoDisplay), POLLIN, 0};
        while (!stopping) {
            ::poll(&connection, 1, 5);
            while (XPending(echoDisplay)) {
                XEvent event;
                XNextEvent(echoDisplay, &event);
                if (event.type != ClientMessage)
                    continue;
                event.xclient.window = DefaultRootWindow(echoDisplay);
                XSendEvent(echoDisplay, DefaultRootWindow(echoDisplay), False,
                    StructureNotifyMask | SubstructureRedirectMask, &event);
                XFlush(echoDisplay);
            }
        }
    }

    ::Display* display;
    ::Display* echoDisplay;
    Atom protocols = None;
    Atom ping = None;
    std::atomic<bool> stopping = false;
    std::mutex lock;
    std::array<Track, 2> tracks;
    std::thread echo;
    std::thread pinger;
};

struct Figures {
    std::vector<double> values;
    void print(const char* name) const
    {
        if (values.empty()) {
            std::printf("%s not measured\n", name);
            return;
        }
        std::printf("%s median_ms %.1f max_ms %.1f (%zu samples)\n", name, median(values),
            *std::max_element(values.begin(), values.end()), values.size());
    }
};

// Asks `text` as a user types it: the pointer at the top edge opens the panel, a click gives its ask field the
// keyboard, the text is typed, and Return sends it. The time of the Return key; nothing when no ask field showed.
std::optional<double> askTyped(Pointer& pointer, XTestKeyboard& keys, qint64 pid, const QString& text)
{
    std::optional<std::pair<int, int>> field;
    const auto deadline = SteadyClock::now() + 20s;
    while (!field && SteadyClock::now() < deadline) {
        pointer.moveTo(640, 8);
        field = askField(pid);
        if (!field)
            std::this_thread::sleep_for(100ms);
    }
    if (!field)
        return std::nullopt;
    pointer.click(field->first, field->second);
    QProcess::execute(
        QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    const double entered = seconds(SteadyClock::now());
    keys.tap("Return");
    keys.sync();
    return entered;
}

// One answer of the brain's for --large: its name in the report and its whole body.
struct LargeAnswer {
    const char* name;
    QByteArray body;
};

QByteArray replyBody(const QString& reply)
{
    return QJsonDocument(
        QJsonObject {{QStringLiteral("reply"), reply}, {QStringLiteral("state"), QStringLiteral("speaking")}})
        .toJson(QJsonDocument::Compact);
}

// `unit` repeated to about `bytes` bytes of UTF-8.
QString repeated(const QString& unit, qsizetype bytes)
{
    return unit.repeated(bytes / unit.toUtf8().size());
}

// The small answer first, for the floor of the figures; the largest last, as it may leave the system voice busy.
std::vector<LargeAnswer> largeAnswers()
{
    constexpr qsizetype limit = 8 * 1024 * 1024; // the brain client's limit on an answer
    QByteArray over = replyBody(QStringLiteral("x"));
    over.insert(over.size() - 1, QByteArray(limit + 1 - over.size(), ' '));
    return {
        {"small", replyBody(QString::fromUtf8(answer))},
        {"lines_200000_1MB", replyBody(repeated(QStringLiteral("line\n"), 1'000'000))},
        {"one_line_1MB", replyBody(repeated(QStringLiteral("0123456789"), 1'000'000))},
        {"over_the_limit", over},
        {"emoji_7MB", replyBody(repeated(QStringLiteral("\U0001F44D\U0001F3FD "), 7'000'000))},
        {"sentences_7MB", replyBody(repeated(QStringLiteral("All work and no play makes a dull answer. "), 7'000'000))},
    };
}

// The text of the requests to `path` in the brain's request log, from the `skip`th on.
QStringList requestTexts(const QString& log, const QString& path, qsizetype skip)
{
    QStringList texts;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    qsizetype seen = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("path")).toString() != path || seen++ < skip)
            continue;
        const QJsonObject body
            = QJsonDocument::fromJson(entry.value(QStringLiteral("body")).toString().toUtf8()).object();
        texts.append(body.value(QStringLiteral("text")).toString());
    }
    return texts;
}

// --large: each answer in turn, for a question typed into the ask field.
int measureLargeAnswers(qint64 pid, const QString& scenario, const QJsonObject& settings, QTemporaryDir& work,
    LogWatch& appLog, XTestKeyboard& keys)
{
    const QString timing = settings.value(QStringLiteral("timing")).toString();
    const QString requests = settings.value(QStringLiteral("log")).toString();
    const QString bodyFile = work.filePath(QStringLiteral("answer.json"));
    atspi_init();
    Pointer pointer;
    MainThreadProbe probe;
    if (!pointer.isOpen() || !probe.start(pid)) {
        std::fprintf(stderr, "turn_latency: no window of the application to ping\n");
        return 1;
    }
    double worst = 0;
    int missed = 0;
    for (const LargeAnswer& answer : largeAnswers()) {
        QFile body(bodyFile);
        if (!body.open(QIODevice::WriteOnly) || body.write(answer.body) != answer.body.size()) {
            std::fprintf(stderr, "turn_latency: cannot write the answer\n");
            return 1;
        }
        body.close();
        QJsonObject withAnswer = settings;
        withAnswer.insert(QStringLiteral("routes"),
            QJsonObject {{QStringLiteral("POST /command"),
                QJsonObject {{QStringLiteral("file"), bodyFile},
                    {QStringLiteral("content_type"), QStringLiteral("application/json")}}}});
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(withAnswer).toJson()) < 0) {
            std::fprintf(stderr, "turn_latency: cannot write the scenario\n");
            return 1;
        }
        file.close();
        const qsizetype spokenBefore = requestTexts(requests, QStringLiteral("/speech"), 0).size();
        const QString asked = QStringLiteral("tell me everything");
        const std::optional<double> entered = askTyped(pointer, keys, pid, asked);
        if (!entered) {
            ++missed;
            std::fprintf(stderr, "turn_latency: no ask field showed for %s\n", answer.name);
            continue;
        }
        // A question typed during the last answer's turn waits for that turn to end.
        const std::optional<Timing> brain = brainTiming(timing, QStringLiteral("/command"), *entered, 180s);
        pointer.moveTo(640, 600); // the panel closes again
        if (!brain) {
            ++missed;
            std::fprintf(stderr, "turn_latency: the question for %s never reached the brain\n", answer.name);
            continue;
        }
        // The answer's own work, and the frames and speech that follow it.
        const double from = brain->answered - 0.05;
        const double to = brain->answered + 8;
        std::this_thread::sleep_until(SteadyClock::time_point(
            std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(to + 0.1))));
        const double stall = probe.longestWait(MainThreadProbe::application, from, to, 120s);
        const double floor = probe.longestWait(MainThreadProbe::floor, from, to, 120s);
        worst = std::max(worst, stall);
        // The first caption beside the pointer that is not the question's own.
        QByteArray caption = "none";
        for (const auto& [time, line] : appLog.between(*entered, to + 120)) {
            static const QByteArray pill = "[ZorvikCursor][pill] ";
            const QByteArray count = line.mid(pill.size(), line.indexOf(' ', pill.size()) - pill.size());
            if (line.startsWith(pill) && count.toLongLong() != asked.size()) {
                caption = count;
                break;
            }
        }
        qsizetype spoken = 0;
        for (const QString& text : requestTexts(requests, QStringLiteral("/speech"), spokenBefore))
            spoken += text.size();
        std::printf("large_answer %s stall_ms %.1f floor_ms %.1f caption_chars %s spoken_chars %lld\n", answer.name,
            stall, floor, caption.constData(), static_cast<long long>(spoken));
        std::fflush(stdout);
    }
    std::printf("large_answer_score %.1f\n", worst);
    return missed == 0 ? 0 : 1;
}

bool waitQuiet(SpeakerEar& ear)
{
    const auto deadline = SteadyClock::now() + 20s;
    while (!ear.quietFor(600ms)) {
        if (SteadyClock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    // With --trace, each turn's log lines from the key release to the brain's receipt are printed with their times.
    const bool trace = arguments.removeAll(QStringLiteral("--trace")) > 0;
    const bool large = arguments.removeAll(QStringLiteral("--large")) > 0;
    const int turns = !arguments.isEmpty() ? std::max(1, arguments.front().toInt()) : 20;

    QTemporaryDir work;
    const QString timing = work.filePath(QStringLiteral("timing.jsonl"));
    const QString scenario = work.filePath(QStringLiteral("scenario.json"));
    const QString speech = work.filePath(QStringLiteral("question.wav"));
    QJsonObject settings {{QStringLiteral("timing"), timing}};
    if (large)
        settings.insert(QStringLiteral("log"), work.filePath(QStringLiteral("requests.jsonl")));
    {
        const QJsonObject reply {{QStringLiteral("reply"), QString::fromUtf8(answer)},
            {QStringLiteral("state"), QStringLiteral("speaking")}, {QStringLiteral("spoken"), false}};
        // The transcription answers long after the grace, so every turn waits the grace in full.
        const QJsonObject routes {{QStringLiteral("POST /command"), QJsonObject {{QStringLiteral("json"), reply}}},
            {QStringLiteral("POST /transcribe"),
                QJsonObject {{QStringLiteral("json"), QJsonObject {{QStringLiteral("text"), QString()}}},
                    {QStringLiteral("delay"), 5}}}};
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "turn_latency: cannot write the scenario\n");
            return 1;
        }
        QJsonObject withRoutes = settings;
        withRoutes.insert(QStringLiteral("routes"), routes);
        file.write(QJsonDocument(withRoutes).toJson());
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("BRAIN_FIXTURE_SCENARIO"), scenario);
    env.insert(QStringLiteral("HALVO_WHISPER_GRACE"), QString::number(whisperGrace));
    env.insert(QStringLiteral("HALVO_WAKE_WORD"), QStringLiteral("0"));
    const QString log = work.filePath(QStringLiteral("zorvik.log"));
    BenchApp app(env, log);
    LogWatch appLog(log);
    // The cursor's caption pill shown with the whole answer (the HUD's caption is set just before it).
    const QByteArray captionShown
        = "[ZorvikCursor][pill] " + QByteArray::number(qsizetype(std::strlen(answer))) + " chars";
    if (!SpokenAudio::speak(QString::fromUtf8(question), speech, 0.2)) {
        std::fprintf(stderr, "turn_latency: espeak-ng could not speak the question\n");
        return 1;
    }
    SpeakerEar ear;
    XTestKeyboard keys;
    if (!keys.isOpen() || !ear.start()) {
        std::fprintf(stderr, "turn_latency: needs an X server with XTest and the session's speaker\n");
        return 1;
    }
    if (!app.start())
        return 1;
    // Ready: the brain answered the application, and the start-up has settled.
    if (!brainTiming(timing, QStringLiteral("/state"), 0, 60s)) {
        std::fprintf(stderr, "turn_latency: the brain was never asked for its state\n");
        return 1;
    }
    std::this_thread::sleep_for(5s);
    waitQuiet(ear);
    std::fprintf(stderr, "turn_latency: ready\n");
    if (large)
        return measureLargeAnswers(app.pid(), scenario, settings, work, appLog, keys);

    Figures toCommand, toCaption, toAudible;
    std::optional<double> firstTurn;
    int missed = 0;
    for (int turn = 0; turn <= turns; ++turn) {
        const double pressed = seconds(SteadyClock::now());
        keys.press("Control_L");
        keys.press("Alt_L");
        keys.sync();
        std::this_thread::sleep_for(300ms);
        play(speech);
        const double released = seconds(SteadyClock::now());
        keys.release("Alt_L");
        keys.release("Control_L");
        keys.sync();
        const std::optional<Timing> brain = brainTiming(timing, QStringLiteral("/command"), pressed, 15s);
        if (!brain) {
            ++missed;
            std::fprintf(stderr, "turn_latency: turn %d never reached the brain\n", turn);
            continue;
        }
        const double sent = (brain->received - released - whisperGrace) * 1000;
        if (turn == 0)
            firstTurn = sent;
        else
            toCommand.values.push_back(sent);
        if (const std::optional<double> shown = appLog.firstAfter(captionShown, brain->answered, 10s))
            toCaption.values.push_back((*shown - brain->answered) * 1000);
        const std::optional<double> audible = ear.firstAudibleAfter(brain->answered, 10s);
        if (audible)
            toAudible.values.push_back((*audible - brain->answered) * 1000);
        std::fprintf(stderr, "turn_latency: turn %d: %.1f ms to /command\n", turn, sent);
        if (trace) {
            std::vector<std::pair<double, QByteArray>> marks {{released, "key release sent"},
                {brain->received, "/command received"}, {brain->answered, "/command answered"}};
            if (audible)
                marks.emplace_back(*audible, "first audible sample");
            const double end = std::max(brain->answered, audible.value_or(0)) + 0.01;
            for (const auto& entry : appLog.between(released - 0.05, end))
                marks.push_back(entry);
            std::stable_sort(
                marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [time, line] : marks)
                std::fprintf(stderr, "    %8.1f ms  %s\n", (time - released) * 1000, line.left(100).constData());
        }
        waitQuiet(ear);
        std::this_thread::sleep_for(1500ms); // the HUD hides after speaking; the next turn starts from rest
    }

    // Typed turns: the pointer at the top edge opens the panel, a click gives its ask field the keyboard, the
    // question is typed, and Return sends it. Timed from the Return key to the brain receiving the turn.
    Figures typedToCommand;
    atspi_init();
    Pointer pointer;
    for (int turn = 0; turn < turns && pointer.isOpen(); ++turn) {
        const std::optional<double> asked = askTyped(pointer, keys, app.pid(), QString::fromUtf8(question));
        if (!asked) {
            ++missed;
            std::fprintf(stderr, "turn_latency: typed turn %d: no ask field showed\n", turn);
            continue;
        }
        const double entered = *asked;
        const std::optional<Timing> brain = brainTiming(timing, QStringLiteral("/command"), entered, 15s);
        if (!brain) {
            ++missed;
            std::fprintf(stderr, "turn_latency: typed turn %d never reached the brain\n", turn);
            continue;
        }
        typedToCommand.values.push_back((brain->received - entered) * 1000);
        std::fprintf(stderr, "turn_latency: typed turn %d: %.1f ms to /command\n", turn, typedToCommand.values.back());
        if (trace) {
            for (const auto& [time, line] : appLog.between(entered - 0.05, brain->received + 0.05))
                std::fprintf(stderr, "    %8.1f ms  %s\n", (time - entered) * 1000, line.left(100).constData());
            std::fprintf(stderr, "    %8.1f ms  /command received\n", (brain->received - entered) * 1000);
        }
        pointer.moveTo(640, 600); // the panel closes again
        ear.firstAudibleAfter(brain->answered, 10s); // the answer is spoken, and the turn ends after it
        waitQuiet(ear);
        std::this_thread::sleep_for(1500ms);
    }

    // The system voice alone: speech-dispatcher (the one the application uses) asked directly.
    Figures voice;
    for (int i = 0; i < 10; ++i) {
        const double asked = seconds(SteadyClock::now());
        QProcess::startDetached(
            QStringLiteral("spd-say"), {QStringLiteral("-l"), QStringLiteral("en-US"), QString::fromUtf8(answer)});
        if (const std::optional<double> audible = ear.firstAudibleAfter(asked, 10s))
            voice.values.push_back((*audible - asked) * 1000);
        waitQuiet(ear);
    }

    std::printf("whisper_grace_ms %.0f (subtracted)\n", whisperGrace * 1000);
    if (firstTurn)
        std::printf("first_turn release_to_command_ms %.1f\n", *firstTurn);
    toCommand.print("release_to_command");
    typedToCommand.print("typed_to_command");
    toCaption.print("answer_to_caption_shown");
    toAudible.print("answer_to_audible");
    voice.print("system_voice_startup");
    std::printf("missed_turns %d\n", missed);
    std::printf("turn_latency_score %.1f %.1f\n", median(toCommand.values), median(toAudible.values));
    return missed == 0 ? 0 : 1;
}
