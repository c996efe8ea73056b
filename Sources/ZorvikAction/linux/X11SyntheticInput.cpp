// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/linux/X11SyntheticInput.h"

#include "ZorvikAction/KeyCombo.h"
#include "ZorvikAction/Pause.h"
#include "ZorvikAction/SystemActor.h"

#include <QList>

#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Types text, presses key combinations and moves the pointer by sending fake events through the X
// server's XTEST extension. Characters that the keyboard layout lacks are typed by lending their
// symbols to key codes without any, the spares, which are emptied again once the windows have read
// the keys. The public methods take the lock and then call connection(), which the private helpers
// rely on, since they use the connection unchecked and do not lock. Text may come in several
// typeText calls that share the lent codes; endTyping gives them back, while pressKey does so
// itself.
constexpr xcb_keysym_t noSymbol = 0;
constexpr xcb_keysym_t returnKey = 0xff0d;
constexpr xcb_keysym_t tabKey = 0xff09;
constexpr xcb_keysym_t shiftKey = 0xffe1;
constexpr xcb_keysym_t controlKey = 0xffe3;
constexpr xcb_keysym_t altKey = 0xffe9;
constexpr xcb_keysym_t metaKey = 0xffe7;

// The key symbol of a key name of the brain's vocabulary ("delete" is the key left of the backslash).
std::optional<xcb_keysym_t> symbolForKeyCode(quint16 keyCode)
{
    // Built once, on the first call, by joining SystemActor's key names to X symbols. A name of
    // one character stands for itself, so "a" gives 0x61; longer names must be in the list, and
    // those that are not get no symbol.
    static const std::unordered_map<quint16, xcb_keysym_t> symbols = [] {
        const std::unordered_map<std::string, xcb_keysym_t> named {{"return", returnKey}, {"enter", returnKey},
            {"tab", tabKey}, {"space", 0x20}, {"delete", 0xff08}, {"escape", 0xff1b}, {"esc", 0xff1b}, {"left", 0xff51},
            {"right", 0xff53}, {"down", 0xff54}, {"up", 0xff52}};
        std::unordered_map<quint16, xcb_keysym_t> table;
        const auto& codes = SystemActor::keyCodes();
        for (auto it = codes.begin(); it != codes.end(); ++it) {
            const QString& name = it.key();
            if (name.size() == 1)
                table.emplace(it.value(), xcb_keysym_t(name.at(0).unicode()));
            else if (auto found = named.find(name.toStdString()); found != named.end())
                table.emplace(it.value(), found->second);
        }
        return table;
    }();
    const auto found = symbols.find(keyCode);
    if (found == symbols.end())
        return std::nullopt;
    return found->second;
}

// The symbol that types a code point: Latin-1 characters have their own, everything else the Unicode range.
xcb_keysym_t symbolForCharacter(char32_t c)
{
    if (c == u'\n' || c == u'\r')
        return returnKey;
    if (c == u'\t')
        return tabKey;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return xcb_keysym_t(c);
    // The euro sign, U+20AC, becomes 0x010020ac, while é, U+00E9, has left above as plain 0xe9.
    return 0x01000000u | xcb_keysym_t(c);
}

// X carries coordinates as signed 16-bit numbers. The fraction is cut towards zero and the range
// limited before the cast, which would be undefined for a value that does not fit: -3.7 gives -3
// and 40000 gives 32767.
int16_t screenCoordinate(double value)
{
    return int16_t(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

} // namespace

// A snapshot of the server's key table, stored flat with perCode symbols for each key code,
// starting at the code first. With first 8 and perCode 7, the symbols of code 10 start at index
// 14. It does not follow later remaps, so typeText and pressKey fetch a new one on each call.
struct X11SyntheticInput::Keymap {
    xcb_keycode_t first = 0;
    int count = 0;
    int perCode = 0;
    std::vector<xcb_keysym_t> symbols;

    xcb_keysym_t at(xcb_keycode_t code, int column) const
    {
        if (code < first || code >= first + count || column >= perCode)
            return noSymbol;
        return symbols[std::size_t(code - first) * perCode + column];
    }

    // The key that gives the symbol on its own, else with Shift.
    std::optional<Stroke> find(xcb_keysym_t symbol) const
    {
        // The column is the outer loop, so a key that gives the symbol unshifted wins over a lower
        // code that needs Shift for it. Only the first two columns count, as the others need more
        // than Shift.
        for (int column = 0; column < std::min(perCode, 2); ++column) {
            for (int i = 0; i < count; ++i) {
                if (symbols[std::size_t(i) * perCode + column] == symbol)
                    return Stroke {xcb_keycode_t(first + i), column == 1};
            }
        }
        return std::nullopt;
    }

    // A code is spare only when every column is empty, so lending it takes no symbol away from the
    // user's layout.
    std::vector<xcb_keycode_t> spareCodes() const
    {
        std::vector<xcb_keycode_t> codes;
        for (int i = 0; i < count; ++i) {
            const auto begin = symbols.begin() + std::ptrdiff_t(i) * perCode;
            if (std::all_of(begin, begin + perCode, [](xcb_keysym_t s) { return s == noSymbol; }))
                codes.push_back(xcb_keycode_t(first + i));
        }
        // Take the highest codes first: they are the least likely to be given symbols by anyone else.
        std::reverse(codes.begin(), codes.end());
        return codes;
    }
};

X11SyntheticInput::X11SyntheticInput(Clock& clock, QByteArray displayName)
    : clock(clock)
    , displayName(std::move(displayName))
{
}

// Gives back codes still lent when typing was not ended. On a broken connection nothing could be
// sent any more, so it is left alone.
X11SyntheticInput::~X11SyntheticInput()
{
    std::lock_guard guard(lock);
    if (sparesChanged && x11 && !x11->isBroken())
        restoreSpares();
}

// Opens the connection on first use and again after it broke, and returns null when that fails.
// What is known of the spare codes is dropped with the old connection, because the new server may
// have a different key table. The caller must hold the lock.
X11Connection* X11SyntheticInput::connection()
{
    if (!x11 || x11->isBroken()) {
        x11 = X11Connection::open(displayName);
        spares.clear();
        assigned.clear();
        sparesChanged = false;
    }
    return x11.get();
}

bool X11SyntheticInput::hasTestExtension()
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x11->raw(), &xcb_test_id);
    return extension && extension->present;
}

bool X11SyntheticInput::hasEventSource()
{
    std::lock_guard guard(lock);
    return connection() != nullptr;
}

std::optional<X11SyntheticInput::Keymap> X11SyntheticInput::keymap()
{
    xcb_connection_t* c = x11->raw();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Key codes start at 8 or above in the X protocol, so the count is at most 248 and fits the
    // request's 8-bit field.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto reply = X11Connection::own(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr));
    if (!reply)
        return std::nullopt;
    Keymap map;
    map.first = setup->min_keycode;
    map.count = count;
    map.perCode = reply->keysyms_per_keycode;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    map.symbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    // The lookups index without checking the size, so a table shorter than its own figures promise
    // is refused here.
    if (map.symbols.size() < std::size_t(map.count) * map.perCode)
        return std::nullopt;
    return map;
}

void X11SyntheticInput::fakeKey(xcb_keycode_t code, bool down)
{
    xcb_test_fake_input(x11->raw(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Sends each stroke as a full press and release, with Shift held around only those that need it; a
// shiftCode of 0 means that there is no Shift key to hold. It flushes but does not wait for the
// server.
void X11SyntheticInput::post(const std::vector<Stroke>& strokes, xcb_keycode_t shiftCode)
{
    for (const Stroke& stroke : strokes) {
        const bool shift = stroke.shift && shiftCode;
        if (shift)
            fakeKey(shiftCode, true);
        fakeKey(stroke.code, true);
        fakeKey(stroke.code, false);
        if (shift)
            fakeKey(shiftCode, false);
    }
    xcb_flush(x11->raw());
}

void X11SyntheticInput::remap(xcb_keycode_t code, xcb_keysym_t symbol)
{
    // Both levels carry the symbol, so Shift or Caps Lock cannot change what the key types.
    const xcb_keysym_t symbols[2] = {symbol, symbol};
    xcb_change_keyboard_mapping(x11->raw(), 1, code, 2, symbols);
    sparesChanged = true;
    ++remapsUnsettled;
}

// Waits until the lent codes may change again. An answered ping ends the wait early; otherwise a
// pause stands in for it, longer with each remap since the last settling: after five remaps it is
// settleTime plus five times settleTimePerRemap.
void X11SyntheticInput::settle()
{
    if (!focusedWindowHasRead())
        Pause::block(clock, settleTime + settleTimePerRemap * remapsUnsettled);
    remapsUnsettled = 0;
}

// The focused window, or the one around it that answers pings (toolkits give the keyboard to a child now
// and then); none when no window of the focus does.
xcb_window_t X11SyntheticInput::pingableFocusWindow()
{
    xcb_connection_t* c = x11->raw();
    auto focus = X11Connection::own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus)
        return XCB_NONE;
    const xcb_atom_t protocols = x11->atom("WM_PROTOCOLS");
    const xcb_atom_t ping = x11->atom("_NET_WM_PING");
    // Climbs from the focus towards the root, reading the protocols of each window on the way. The
    // focus can also be none or the pointer-root constant, which are no real windows to ask; a
    // window that vanishes meanwhile ends the search.
    for (xcb_window_t window = focus->focus;
         window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != x11->root();) {
        const std::vector<quint32> supported = x11->values(window, protocols, XCB_ATOM_ATOM);
        if (std::find(supported.begin(), supported.end(), ping) != supported.end())
            return window;
        auto tree = X11Connection::own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        window = tree ? tree->parent : XCB_NONE;
    }
    return XCB_NONE;
}

// Pings the focused window as a window manager would, and waits for the answer, which the window sends only
// after reading every event that came before the ping: the keys typed so far and the mapping changes they
// were typed under.
bool X11SyntheticInput::focusedWindowHasRead()
{
    // False means that nothing is known about what the window has read, either because no window
    // can be pinged or because the answer did not come in time; settle then pauses instead.
    const xcb_window_t window = pingableFocusWindow();
    if (window == XCB_NONE)
        return false;
    xcb_connection_t* c = x11->raw();
    const xcb_atom_t protocols = x11->atom("WM_PROTOCOLS");
    const xcb_atom_t ping = x11->atom("_NET_WM_PING");
    // The answer goes to the root window, to whoever listens there for the arrival of windows (Qt's: for
    // changes of the root window itself).
    const uint32_t listen = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // An event mask belongs to one client, so changing ours on the root leaves the window
    // manager's selection as it is. It must be set before the ping goes out, or a quick answer
    // would be missed.
    xcb_change_window_attributes(c, x11->root(), XCB_CW_EVENT_MASK, &listen);

    // The timestamp field tells our pings apart; the window sends the message back as it came.
    const quint32 token = ++pings;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = token;
    message.data.data32[2] = window;
    xcb_send_event(c, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);

    const auto isAnswer = [&](const xcb_generic_event_t* event) {
        // The top bit marks events that a client sent, as this answer is, and has to be masked off
        // before comparing the type.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
        return answer->type == protocols && answer->data.data32[0] == ping && answer->data.data32[1] == token;
    };
    const bool answered = bool(x11->waitForEvent(isAnswer, std::chrono::steady_clock::now() + pingAnswerLimit));

    const uint32_t quiet = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c, x11->root(), XCB_CW_EVENT_MASK, &quiet);
    // The round trip brings in whatever the server sent before the mask was cleared, so that the
    // loop below finds all of it.
    x11->sync();
    // Nothing else reads this connection's events: drop what came while listening.
    while (auto event = X11Connection::own(xcb_poll_for_event(c))) { }
    return answered;
}

// Empties every spare code, used or not, but keeps the list for the next typing. Call settle first
// when keys were just typed: a window that looks up a key after this finds no symbol on it.
void X11SyntheticInput::restoreSpares()
{
    const xcb_keysym_t empty[2] = {noSymbol, noSymbol};
    for (xcb_keycode_t code : spares)
        xcb_change_keyboard_mapping(x11->raw(), 1, code, 2, empty);
    x11->sync();
    assigned.clear();
    sparesChanged = false;
    remapsUnsettled = 0;
}

// Finds the way to type a symbol: the keyboard's own key first, then a spare code that already
// carries it, then a newly lent one. It fails only when the layout has no spare codes at all. The
// pending strokes are the caller's unsent ones, which are sent and cleared here when codes must be
// reused.
std::optional<X11SyntheticInput::Stroke> X11SyntheticInput::strokeFor(
    const Keymap& map, xcb_keysym_t symbol, std::vector<Stroke>& pending)
{
    if (auto direct = map.find(symbol); direct && !assigned.count(symbol)) {
        // A spare code may carry the symbol by now; the keyboard's own key is the one to use.
        if (std::find(spares.begin(), spares.end(), direct->code) == spares.end())
            return direct;
    }
    if (auto known = assigned.find(symbol); known != assigned.end())
        return Stroke {known->second, false};
    if (spares.empty())
        return std::nullopt;
    // With spares 255, 254 and 253, a fourth new symbol gets here: the three lent codes are typed
    // and read, then the count starts again and 255 is lent anew. Remapping it earlier would
    // change characters already typed but not yet read.
    if (assigned.size() == spares.size()) {
        // Every spare code is in use: let the windows read what was typed with them before reusing them.
        post(pending, map.find(shiftKey) ? map.find(shiftKey)->code : 0);
        pending.clear();
        x11->sync();
        settle();
        assigned.clear();
    }
    // The number of assigned symbols is also the index of the next free spare, so the two must
    // change together.
    const xcb_keycode_t code = spares[assigned.size()];
    assigned.emplace(symbol, code);
    remap(code, symbol);
    return Stroke {code, false};
}

// Collects the strokes for the whole text before sending, so a character that cannot be typed
// leaves the text unsent. The lent codes stay in place afterwards, which lets the next piece of
// text reuse them; endTyping must follow the last piece.
SyntheticInput::Post X11SyntheticInput::typeText(QStringView text)
{
    std::lock_guard guard(lock);
    if (!connection())
        return Post::noEventSource;
    if (!hasTestExtension())
        return Post::notSynthesizable;
    const std::optional<Keymap> map = keymap();
    if (!map)
        return Post::noEventSource;
    // Only looked up while the list is empty: lent codes carry symbols in a fresh table and would
    // no longer be recognised as spare.
    if (spares.empty())
        spares = map->spareCodes();
    const auto shift = map->find(shiftKey);

    std::vector<Stroke> pending;
    // Working on code points keeps a character outside the 16-bit range in one piece instead of
    // two surrogates.
    const QList<uint> codePoints = text.toUcs4();
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const char32_t c = codePoints[i];
        if (c == u'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == u'\n')
            continue; // a Windows line end is one Return
        if (c < 0x20 && c != u'\n' && c != u'\r' && c != u'\t')
            continue;
        const auto stroke = strokeFor(*map, symbolForCharacter(c), pending);
        if (!stroke)
            return Post::notSynthesizable;
        pending.push_back(*stroke);
    }
    post(pending, shift ? shift->code : 0);
    return x11->sync() ? Post::sent : Post::noEventSource;
}

// The order matters: windows turn key codes into symbols when they read the events, so they must
// have read them before the codes are emptied.
void X11SyntheticInput::endTyping()
{
    std::lock_guard guard(lock);
    if (!sparesChanged || !x11 || x11->isBroken())
        return;
    settle();
    restoreSpares();
}

SyntheticInput::Post X11SyntheticInput::pressKey(quint16 keyCode, quint64 flags)
{
    std::lock_guard guard(lock);
    if (!connection())
        return Post::noEventSource;
    if (!hasTestExtension())
        return Post::notSynthesizable;
    const auto symbol = symbolForKeyCode(keyCode);
    const std::optional<Keymap> map = keymap();
    if (!symbol || !map)
        return Post::notSynthesizable;
    if (spares.empty())
        spares = map->spareCodes();

    // Command and Control both become the Control key and are added once when both are set. Option
    // takes Alt, or Meta on a layout without Alt.
    std::vector<xcb_keycode_t> modifiers;
    const auto add = [&](xcb_keysym_t first, xcb_keysym_t fallback) {
        auto key = map->find(first);
        if (!key && fallback)
            key = map->find(fallback);
        if (key)
            modifiers.push_back(key->code);
    };
    if (flags & (KeyCombo::command | KeyCombo::control))
        add(controlKey, 0);
    if (flags & KeyCombo::shift)
        add(shiftKey, 0);
    if (flags & KeyCombo::option)
        add(altKey, metaKey);

    // A single key has no earlier strokes waiting, so there is nothing to hand over.
    std::vector<Stroke> unused;
    const auto stroke = strokeFor(*map, *symbol, unused);
    if (!stroke)
        return Post::notSynthesizable;
    for (xcb_keycode_t modifier : modifiers)
        fakeKey(modifier, true);
    fakeKey(stroke->code, true);
    fakeKey(stroke->code, false);
    // Released in reverse, as nested keys: Control and Shift with C go down in that order, then C
    // is pressed and released, then Shift and Control come up.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        fakeKey(*it, false);
    const bool sent = x11->sync();
    if (sparesChanged) {
        settle();
        restoreSpares();
    }
    return sent ? Post::sent : Post::noEventSource;
}

SyntheticInput::Post X11SyntheticInput::postPointer(const std::vector<PointerEvent>& events)
{
    std::lock_guard guard(lock);
    if (!connection())
        return Post::noEventSource;
    if (!hasTestExtension())
        return Post::notSynthesizable;
    xcb_connection_t* c = x11->raw();
    // The events are sent in the order given. Button and wheel events carry no position and act
    // where the pointer is, so a move has to come before the click that depends on it.
    for (const PointerEvent& event : events) {
        const int16_t x = screenCoordinate(event.at.x());
        const int16_t y = screenCoordinate(event.at.y());
        switch (event.kind) {
        case PointerEvent::Kind::move:
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x11->root(), x, y, 0);
            break;
        case PointerEvent::Kind::leftDown:
            xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            break;
        case PointerEvent::Kind::leftUp:
            xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            break;
        case PointerEvent::Kind::wheel: {
            // Buttons 4 and 5 are the wheel's steps up and down.
            const uint8_t button = event.lines > 0 ? 4 : 5;
            // The sign picks the button and the size the number of clicks: 3 lines press and
            // release button 4 three times, -2 does so twice with button 5, and 0 sends nothing.
            for (qint32 i = 0; i < std::abs(event.lines); ++i) {
                xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            }
            break;
        }
        }
    }
    return x11->sync() ? Post::sent : Post::noEventSource;
}

std::optional<QPointF> X11SyntheticInput::pointerPosition()
{
    std::lock_guard guard(lock);
    if (!connection())
        return std::nullopt;
    xcb_connection_t* c = x11->raw();
    auto pointer = X11Connection::own(xcb_query_pointer_reply(c, xcb_query_pointer(c, x11->root()), nullptr));
    if (!pointer)
        return std::nullopt;
    return QPointF(pointer->root_x, pointer->root_y);
}

bool X11SyntheticInput::warpPointer(QPointF to)
{
    std::lock_guard guard(lock);
    if (!connection())
        return false;
    // Without a source window the move is unconditional, and with the root as destination the
    // coordinates are those of the screen.
    xcb_warp_pointer(x11->raw(), XCB_NONE, x11->root(), 0, 0, 0, 0, screenCoordinate(to.x()), screenCoordinate(to.y()));
    return x11->sync();
}

// Joins two replies: which key codes act as modifiers, and which keys are down now. A Caps Lock
// that is merely switched on does not count, as its key is up.
std::vector<xcb_keycode_t> X11SyntheticInput::heldModifierKeys()
{
    xcb_connection_t* c = x11->raw();
    auto modifiers = X11Connection::own(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    auto keys = X11Connection::own(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!modifiers || !keys)
        return {};
    std::vector<xcb_keycode_t> held;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int count = xcb_get_modifier_mapping_keycodes_length(modifiers.get());
    for (int i = 0; i < count; ++i) {
        const xcb_keycode_t code = codes[i];
        // Unused slots of the modifier table hold 0, and a key may serve two modifiers, hence the
        // checks. The key state has one bit for each code: code 37 is bit 5 of byte 4.
        if (code && (keys->keys[code / 8] & (1 << (code % 8)))
            && std::find(held.begin(), held.end(), code) == held.end())
            held.push_back(code);
    }
    return held;
}

bool X11SyntheticInput::modifiersHeld()
{
    std::lock_guard guard(lock);
    return connection() && !heldModifierKeys().empty();
}

void X11SyntheticInput::releaseModifiers()
{
    std::lock_guard guard(lock);
    if (!connection())
        return;
    for (xcb_keycode_t code : heldModifierKeys())
        fakeKey(code, false);
    x11->sync();
}
