// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/SyntheticInput.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikPlatform/linux/X11Connection.h"

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// Synthetic input through the XTEST extension on a connection of its own; safe to call from any thread
// (one operation at a time). Characters the keyboard map lacks are typed through spare key codes (codes with
// no symbols) remapped for them, a batch at a time; the spare codes are emptied again by `endTyping`, once
// the receiving window has read the keys with the mapping they were typed under.
class X11SyntheticInput final : public SyntheticInput {
public:
    // A window reads its key events with the keyboard map it holds when it gets to them, so the key codes
    // they were typed with are remapped only once it has read them. A window that answers the window
    // manager's ping says so: its answer comes after the keys in its queue. One that does not ping gets a
    // fixed time: a base, and more for each mapping change it has to take in first (toolkits rebuild their
    // whole keymap on each one, and read the keys only after that).
    static constexpr Clock::Duration settleTime {40};
    static constexpr Clock::Duration settleTimePerRemap {15};
    // How long a window that pings may take to answer, however busy the machine; one that takes longer is
    // hung, and typing goes on without it.
    static constexpr std::chrono::milliseconds pingAnswerLimit {5000};

    explicit X11SyntheticInput(Clock& clock = Clock::system(), QByteArray displayName = {});
    ~X11SyntheticInput() override;

    bool hasEventSource() override;
    Post pressKey(quint16 keyCode, quint64 flags) override;
    Post typeText(QStringView text) override;
    void endTyping() override;
    Post postPointer(const std::vector<PointerEvent>& events) override;
    std::optional<QPointF> pointerPosition() override;
    bool warpPointer(QPointF to) override;
    bool modifiersHeld() override;
    void releaseModifiers() override;

private:
    struct Keymap;
    struct Stroke {
        xcb_keycode_t code;
        bool shift;
    };

    // The connection, opened again when the server went away; nothing without a server.
    X11Connection* connection();
    bool hasTestExtension();
    std::optional<Keymap> keymap();
    std::optional<Stroke> strokeFor(const Keymap& map, xcb_keysym_t symbol, std::vector<Stroke>& pending);
    void post(const std::vector<Stroke>& strokes, xcb_keycode_t shiftCode);
    void fakeKey(xcb_keycode_t code, bool down);
    void remap(xcb_keycode_t code, xcb_keysym_t symbol);
    void restoreSpares();
    void settle();
    bool focusedWindowHasRead();
    xcb_window_t pingableFocusWindow();
    std::vector<xcb_keycode_t> heldModifierKeys();

    Clock& clock;
    QByteArray displayName;
    std::mutex lock;
    std::shared_ptr<X11Connection> x11;
    // Spare key codes of the current typing, and the symbols they carry now.
    std::vector<xcb_keycode_t> spares;
    std::unordered_map<xcb_keysym_t, xcb_keycode_t> assigned;
    bool sparesChanged = false;
    int remapsUnsettled = 0;
    quint32 pings = 0;
};
