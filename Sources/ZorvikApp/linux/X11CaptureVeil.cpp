// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/linux/X11CaptureVeil.h"

#include "ZorvikAction/cursor/linux/X11CursorDesktop.h"
#include "ZorvikKit/Main.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// How long a capture on another thread waits for the main thread to take the windows off the screen.
constexpr std::chrono::milliseconds handOver {1000};

xcb_connection_t* ownConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t focusedWindow(xcb_connection_t* c)
{
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

} // namespace

struct X11CaptureVeil::State final : QAbstractNativeEventFilter {
    struct Veiled {
        QPointer<QWindow> window;
        xcb_window_t id = XCB_NONE;
        bool focused = false;
    };
    // A notice our own veiling causes, kept from Qt.
    struct Notice {
        xcb_window_t window = XCB_NONE;
        uint8_t kind = 0;
    };

    // Main thread only.
    int depth = 0;
    std::vector<Veiled> veiled;
    std::vector<Notice> unseen;
    bool filtering = false;

    ~State() override
    {
        if (filtering && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (unseen.empty() || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        xcb_window_t window = XCB_NONE;
        switch (kind) {
        case XCB_UNMAP_NOTIFY: {
            const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (unmap->event != unmap->window)
                return false;
            window = unmap->window;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (map->event != map->window)
                return false;
            window = map->window;
            break;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
            // Qt pays no heed to the pointer's own focus notices.
            if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
                return false;
            window = focus->event;
            break;
        }
        default:
            return false;
        }
        const auto match = std::find_if(unseen.begin(), unseen.end(),
            [&](const Notice& notice) { return notice.window == window && notice.kind == kind; });
        if (match == unseen.end())
            return false;
        unseen.erase(match);
        return true;
    }

    // Takes the windows off the screen; how long after that a compositor may still show them.
    std::chrono::milliseconds cover()
    {
        if (++depth > 1)
            return {};
        xcb_connection_t* c = ownConnection();
        if (!c)
            return {};
        // Whatever an earlier veil expected and never came is no longer ours to keep.
        unseen.clear();
        const xcb_window_t focus = focusedWindow(c);
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || !window->handle())
                continue;
            Veiled entry;
            entry.window = window;
            entry.id = xcb_window_t(window->winId());
            entry.focused = entry.id == focus;
            xcb_unmap_window(c, entry.id);
            unseen.push_back({entry.id, XCB_UNMAP_NOTIFY});
            // The keyboard goes back to the root meanwhile; for Qt it never leaves.
            if (entry.focused)
                unseen.push_back({entry.id, XCB_FOCUS_OUT});
            veiled.push_back(entry);
        }
        if (veiled.empty())
            return {};
        if (!filtering) {
            QCoreApplication::instance()->installNativeEventFilter(this);
            filtering = true;
        }
        return X11CursorDesktop().sync();
    }

    void lift()
    {
        if (depth == 0 || --depth > 0)
            return;
        const std::vector<Veiled> back = std::exchange(veiled, {});
        xcb_connection_t* c = ownConnection();
        if (!c || back.empty())
            return;
        const xcb_window_t focus = focusedWindow(c);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Unless another window took the keyboard meanwhile, it was only ever ours.
        const bool keyboardLeft = focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus != root;
        for (const Veiled& entry : back) {
            // A window destroyed meanwhile took its X window with it.
            if (!entry.window || !entry.window->handle() || xcb_window_t(entry.window->winId()) != entry.id)
                continue;
            xcb_map_window(c, entry.id);
            unseen.push_back({entry.id, XCB_MAP_NOTIFY});
            if (!entry.focused)
                continue;
            if (keyboardLeft) {
                // Qt learns now what it was kept from: the window lost the keyboard.
                xcb_focus_out_event_t out {};
                out.response_type = XCB_FOCUS_OUT;
                out.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
                out.event = entry.id;
                out.mode = XCB_NOTIFY_MODE_NORMAL;
                xcb_send_event(c, 0, entry.id, XCB_EVENT_MASK_FOCUS_CHANGE, reinterpret_cast<const char*>(&out));
                continue;
            }
            unseen.push_back({entry.id, XCB_FOCUS_IN});
            // Checked, so that a window manager that has not mapped the window yet costs no error in the log.
            const xcb_void_cookie_t refocus
                = xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, entry.id, XCB_CURRENT_TIME);
            if (xcb_generic_error_t* error = xcb_request_check(c, refocus)) {
                unseen.pop_back();
                std::free(error);
            }
        }
        xcb_flush(c);
    }
};

X11CaptureVeil::X11CaptureVeil()
    : state(std::make_shared<State>())
{
}

X11CaptureVeil::~X11CaptureVeil() = default;

void X11CaptureVeil::cover()
{
    if (Main::isMainThread()) {
        // What is left is the compositor's repaint, in another process.
        std::this_thread::sleep_for(state->cover());
        return;
    }
    struct Answer {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::chrono::milliseconds settle {0};
    };
    auto answer = std::make_shared<Answer>();
    Main::post([state = state, answer] {
        const std::chrono::milliseconds settle = state->cover();
        {
            std::lock_guard guard(answer->lock);
            answer->settle = settle;
            answer->finished = true;
        }
        answer->done.notify_all();
    });
    std::unique_lock guard(answer->lock);
    // A main thread that is busy for longer (or waits on this capture itself) is not waited for.
    if (!answer->done.wait_for(guard, handOver, [&] { return answer->finished; }))
        return;
    const std::chrono::milliseconds settle = answer->settle;
    guard.unlock();
    std::this_thread::sleep_for(settle);
}

void X11CaptureVeil::lift()
{
    Main::run([state = state] { state->lift(); });
}
