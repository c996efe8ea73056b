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
#include "BenchApp.h"
#include "Support/Audio/SpokenAudio.h"
#include "Support/Audio/XTestKeyboard.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    const int turns = !arguments.isEmpty() ? std::max(1, arguments.front().toInt()) : 20;

    QTemporaryDir work;
    const QString timing = work.filePath(QStringLiteral("timing.jsonl"));
    const QString scenario = work.filePath(QStringLiteral("scenario.json"));
    const QString speech = work.filePath(QStringLiteral("question.wav"));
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
        file.write(QJsonDocument(QJsonObject {{QStringLiteral("timing"), timing}, {QStringLiteral("routes"), routes}})
                       .toJson());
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
        std::optional<std::pair<int, int>> field;
        const auto deadline = SteadyClock::now() + 20s;
        while (!field && SteadyClock::now() < deadline) {
            pointer.moveTo(640, 8);
            field = askField(app.pid());
            if (!field)
                std::this_thread::sleep_for(100ms);
        }
        if (!field) {
            ++missed;
            std::fprintf(stderr, "turn_latency: typed turn %d: no ask field showed\n", turn);
            continue;
        }
        pointer.click(field->first, field->second);
        QProcess::execute(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QString::fromUtf8(question)});
        const double entered = seconds(SteadyClock::now());
        keys.tap("Return");
        keys.sync();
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
