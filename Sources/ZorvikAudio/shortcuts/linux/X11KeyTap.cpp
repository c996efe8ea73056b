// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/linux/X11KeyTap.h"

#include "ZorvikAudio/shortcuts/linux/X11KeyTracker.h"
#include "ZorvikKit/DesktopSession.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Main.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// X errors arrive through process-wide handlers. On our own connections they must never end the process, as
// Xlib's defaults would: a protocol error is ignored, and a broken connection is reported to its tap (through
// the per-connection exit handler) while the process goes on. Other connections keep the handlers they had.
std::mutex displaysLock;
std::set<Display*> ourDisplays; // guarded by displaysLock
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

bool isOurs(Display* display)
{
    std::lock_guard guard(displaysLock);
    return ourDisplays.contains(display);
}

int onXError(Display* display, XErrorEvent* error)
{
    if (isOurs(display))
        return 0;
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

int onXIOError(Display* display)
{
    if (isOurs(display))
        return 0;
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

// `name` nothing: the display DISPLAY names.
Display* openDisplay(const char* name = nullptr)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        previousErrorHandler = XSetErrorHandler(onXError);
        previousIOErrorHandler = XSetIOErrorHandler(onXIOError);
    });
    Display* display = XOpenDisplay(name);
    if (display) {
        std::lock_guard guard(displaysLock);
        ourDisplays.insert(display);
    }
    return display;
}

void closeDisplay(Display* display)
{
    if (!display)
        return;
    XCloseDisplay(display);
    std::lock_guard guard(displaysLock);
    ourDisplays.erase(display);
}

bool canRecord(Display* display)
{
    int major = 0;
    int minor = 0;
    return XRecordQueryVersion(display, &major, &minor);
}

constexpr int keyPressType = 2; // KeyPress and KeyRelease in the core protocol's event encoding
constexpr int keyReleaseType = 3;

} // namespace

struct X11KeyTap::Session : std::enable_shared_from_this<Session> {
    explicit Session(Clock& clock)
        : clock(clock)
    {
    }

    Clock& clock;
    std::atomic<bool> enabled {false};

    std::mutex lock;
    Handler handler; // guarded by lock
    bool stopped = false; // guarded by lock

    // Used by one thread at a time: the starting thread until start() returns, the main thread afterwards.
    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    // Reconnections go back to the display of the first connection, whatever DISPLAY says by then.
    std::string displayName;
    std::unique_ptr<QSocketNotifier> notifier; // the recording
    std::unique_ptr<QSocketNotifier> wakeUps; // the control connection's wake-up events
    X11KeyTracker tracker;
    std::vector<std::pair<quint8, bool>> batch;
    bool connectionLost = false;

    bool connect()
    {
        control = openDisplay(displayName.empty() ? nullptr : displayName.c_str());
        if (control && displayName.empty())
            displayName = DisplayString(control);
        data = control ? openDisplay(displayName.c_str()) : nullptr;
        if (!control || !data || !canRecord(control)) {
            disconnect();
            return false;
        }
        XSetIOErrorExitHandler(control, onConnectionLost, this);
        XSetIOErrorExitHandler(data, onConnectionLost, this);
        XRecordRange* range = XRecordAllocRange();
        if (!range) {
            disconnect();
            return false;
        }
        range->device_events.first = keyPressType;
        range->device_events.last = keyReleaseType;
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
        XFree(range);
        wakeOnUnclaimedKeys();
        XSync(control, False);
        if (!context || connectionLost) {
            disconnect();
            return false;
        }
        connectionLost = false;
        return true;
    }

    // The server hands over what it recorded only when it flushes its output to some client after handling
    // a key. A key that no window takes (nothing has the focus) gives it no output, and such a press reached
    // us seconds late, together with its auto-repeats. Asking for the key events that reach the root window
    // on the control connection gives the server output for us exactly then; the events are dropped unread,
    // the recording stays the one source, and the root window being last in line, no window loses a key.
    void wakeOnUnclaimedKeys() { XSelectInput(control, DefaultRootWindow(control), KeyPressMask | KeyReleaseMask); }

    void dropWakeUps()
    {
        if (!control || connectionLost)
            return;
        XPending(control);
        while (!connectionLost && XQLength(control) > 0) {
            XEvent ignored;
            XNextEvent(control, &ignored);
        }
    }

    // Starts recording into the data connection. Gives the releases of keys that came up while nothing
    // listened (to be delivered once the notifier is attached on the main thread), or nothing when the
    // server would not record.
    std::optional<std::vector<Event>> enable()
    {
        refreshKeymap();
        auto released = tracker.resync(heldKeys(), true);
        tracker.touch(clock.now());
        if (!XRecordEnableContextAsync(data, context, onIntercept, reinterpret_cast<XPointer>(this)))
            return std::nullopt;
        XFlush(data);
        if (connectionLost)
            return std::nullopt;
        enabled = true;
        return released;
    }

    void attach(const std::vector<Event>& released)
    {
        {
            std::lock_guard guard(lock);
            if (stopped || !data)
                return;
        }
        notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(data), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->readable();
        });
        wakeUps = std::make_unique<QSocketNotifier>(ConnectionNumber(control), QSocketNotifier::Read);
        QObject::connect(wakeUps.get(), &QSocketNotifier::activated, wakeUps.get(), [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->dropWakeUps();
        });
        deliver(released);
    }

    void disconnect()
    {
        notifier.reset();
        wakeUps.reset();
        enabled = false;
        // The control connection goes first: the recording context belongs to it and goes with it, which ends
        // the recording. Until then the server answers nothing else on the data connection, and closing that
        // one waits for an answer.
        context = 0;
        closeDisplay(control);
        control = nullptr;
        closeDisplay(data);
        data = nullptr;
    }

    void readable()
    {
        if (!data || connectionLost)
            return;
        XRecordProcessReplies(data);
        std::vector<Event> events;
        for (const auto& [keycode, down] : batch) {
            const auto now = clock.now();
            if (tracker.resumes(now) && !connectionLost) {
                refreshKeymap();
                const auto released = tracker.resync(heldKeys(), false);
                events.insert(events.end(), released.begin(), released.end());
            }
            if (auto event = tracker.key(keycode, down, now))
                events.push_back(*event);
        }
        batch.clear();
        if (connectionLost) {
            disconnect();
            events.push_back({EventType::tapDisabled});
        }
        deliver(events);
    }

    void deliver(const std::vector<Event>& events)
    {
        for (const Event& event : events) {
            Handler current;
            {
                std::lock_guard guard(lock);
                if (stopped)
                    return;
                current = handler;
            }
            if (current)
                current(event);
        }
    }

    X11KeyTracker::KeySet heldKeys()
    {
        X11KeyTracker::KeySet held;
        if (!control || connectionLost)
            return held;
        char keys[32] = {};
        XQueryKeymap(control, keys);
        for (int keycode = 0; keycode < 256; ++keycode) {
            if (keys[keycode / 8] & (1 << (keycode % 8)))
                held.set(size_t(keycode));
        }
        return held;
    }

    void refreshKeymap()
    {
        if (!control || connectionLost)
            return;
        int minKeycode = 0;
        int maxKeycode = 0;
        XDisplayKeycodes(control, &minKeycode, &maxKeycode);
        int perKeycode = 0;
        const int count = maxKeycode - minKeycode + 1;
        KeySym* syms = XGetKeyboardMapping(control, KeyCode(minKeycode), count, &perKeycode);
        if (!syms)
            return;
        X11KeyTracker::Keymap keymap {};
        for (int i = 0; i < count; ++i) {
            // The base level of the first group that gives the key a meaning (a non-Latin first layout
            // leaves letters to a later group).
            for (int column = 0; column < perKeycode; column += 2) {
                const auto meaning = X11KeyTracker::meaningOf(quint32(syms[i * perKeycode + column]));
                if (meaning != X11KeyTracker::KeyMeaning {}) {
                    keymap[size_t(minKeycode + i)] = meaning;
                    break;
                }
            }
        }
        XFree(syms);
        tracker.setKeymap(keymap);
    }

    static void onIntercept(XPointer closure, XRecordInterceptData* intercepted)
    {
        auto* self = reinterpret_cast<Session*>(closure);
        if (intercepted->category == XRecordFromServer && intercepted->data_len > 0) {
            // Byte 0 is the event type (its top bit marks sent events), byte 1 the keycode; neither depends on
            // the connection's byte order.
            const int type = intercepted->data[0] & 0x7F;
            if (type == keyPressType || type == keyReleaseType)
                self->batch.emplace_back(intercepted->data[1], type == keyPressType);
        }
        XRecordFreeData(intercepted);
    }

    static void onConnectionLost(Display*, void* closure)
    {
        // Returning (instead of exiting, Xlib's default) leaves the connection dead but the process alive.
        static_cast<Session*>(closure)->connectionLost = true;
    }
};

std::unique_ptr<X11KeyTap> X11KeyTap::create(Clock& clock)
{
    // Under Wayland an X server (XWayland) only ever sees the keys of X11 windows: a shortcut that works in
    // some windows and not in others is worse than one that says it does not work.
    if (DesktopSession::isWayland(Env::processEnvironment()))
        return nullptr;
    auto session = std::make_shared<Session>(clock);
    if (!session->connect())
        return nullptr;
    return std::unique_ptr<X11KeyTap>(new X11KeyTap(std::move(session)));
}

KeyTapFactory X11KeyTap::factory(Clock& clock)
{
    return [&clock]() -> std::unique_ptr<KeyTap> { return create(clock); };
}

bool X11KeyTap::serverReachable()
{
    Display* display = openDisplay();
    if (!display)
        return false;
    closeDisplay(display);
    return true;
}

bool X11KeyTap::isAvailable()
{
    Display* display = openDisplay();
    if (!display)
        return false;
    const bool available = canRecord(display);
    closeDisplay(display);
    return available;
}

X11KeyTap::X11KeyTap(std::shared_ptr<Session> session)
    : session(std::move(session))
{
}

X11KeyTap::~X11KeyTap()
{
    stop();
}

KeyTap::StartResult X11KeyTap::start(Handler handler)
{
    {
        std::lock_guard guard(session->lock);
        if (session->stopped)
            return StartResult::notEnabled;
        session->handler = std::move(handler);
    }
    auto released = session->enable();
    if (!released)
        return StartResult::notEnabled;
    Main::run([weak = std::weak_ptr(session), released = std::move(*released)] {
        if (auto session = weak.lock())
            session->attach(released);
    });
    return StartResult::running;
}

void X11KeyTap::stop()
{
    {
        std::lock_guard guard(session->lock);
        if (session->stopped)
            return;
        session->stopped = true;
        session->handler = nullptr;
    }
    session->enabled = false;
    // The connections belong to the main thread once started, and a delivery may be running there right now:
    // close them there, afterwards.
    Main::post([session = session] { session->disconnect(); });
}

bool X11KeyTap::isEnabled() const
{
    return session->enabled;
}

void X11KeyTap::reenable()
{
    {
        std::lock_guard guard(session->lock);
        if (session->stopped)
            return;
    }
    session->disconnect();
    session->connectionLost = false;
    if (session->connect()) {
        if (auto released = session->enable()) {
            session->attach(*released);
            return;
        }
    }
    // No keyboard to listen to: nothing counts as held any more, so a shortcut that was down comes up.
    session->disconnect();
    session->deliver(session->tracker.resync({}, false));
}
