// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/linux/X11KeyTracker.h"

#include "ZorvikAudio/shortcuts/HotkeyBinding.h"
#include "ZorvikAudio/shortcuts/ModifierFlags.h"

#include <X11/keysym.h>

namespace {

// Codes the desktop uses for the modifier keys themselves; only flagsChanged events carry them.
constexpr quint16 leftCommand = 55;
constexpr quint16 rightCommand = 54;
constexpr quint16 leftShift = 56;
constexpr quint16 rightShift = 60;
constexpr quint16 leftOption = 58;
constexpr quint16 rightOption = 61;
constexpr quint16 leftControl = 59;
constexpr quint16 rightControl = 62;

// A token missing from the table yields unknownKeyCode, so a key without a shortcut name is still
// tracked as held.
quint16 codeOf(const QString& token)
{
    return HotkeyBinding::keyTokens().value(token, KeyTap::unknownKeyCode);
}

} // namespace

// Modifier keys return a code together with a flag bit. The other keys return only a code and
// leave the modifier at 0, which is how release(), resync() and key() tell the two kinds apart.
X11KeyTracker::KeyMeaning X11KeyTracker::meaningOf(quint32 keysym)
{
    using namespace ModifierFlags;
    switch (keysym) {
    case XK_Control_L:
        return {leftControl, control};
    case XK_Control_R:
        return {rightControl, control};
    case XK_Shift_L:
        return {leftShift, shift};
    case XK_Shift_R:
        return {rightShift, shift};
    case XK_Alt_L:
        return {leftOption, option};
    case XK_Alt_R:
    case XK_ISO_Level3_Shift: // AltGr
    case XK_Mode_switch:
        return {rightOption, option};
    case XK_Super_L:
    case XK_Meta_L:
        return {leftCommand, command};
    case XK_Super_R:
    case XK_Meta_R:
        return {rightCommand, command};
    case XK_space:
        return {codeOf("space")};
    case XK_Return:
        return {codeOf("return")};
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return {codeOf("tab")};
    case XK_Escape:
        return {codeOf("esc")};
    case XK_BackSpace:
        return {codeOf("delete")};
    case XK_Delete:
        return {codeOf("forward_delete")};
    case XK_Print:
    case XK_Sys_Req:
        return {codeOf("print")};
    case XK_Left:
        return {codeOf("left")};
    case XK_Right:
        return {codeOf("right")};
    case XK_Up:
        return {codeOf("up")};
    case XK_Down:
        return {codeOf("down")};
    default:
        break;
    }
    if (keysym >= XK_a && keysym <= XK_z)
        return {codeOf(QString(QChar(char16_t(keysym))))};
    // Capitals fold to the lower-case token, because Latin letter keysyms equal their character
    // codes: XK_B is 0x42, and 0x42 - 0x41 + 0x61 gives 0x62, "b".
    if (keysym >= XK_A && keysym <= XK_Z)
        return {codeOf(QString(QChar(char16_t(keysym - XK_A + XK_a))))};
    if (keysym >= XK_0 && keysym <= XK_9)
        return {codeOf(QString(QChar(char16_t(keysym))))};
    // The function keysyms are consecutive, so XK_F5 - XK_F1 + 1 is 5 and the token becomes "f5".
    if (keysym >= XK_F1 && keysym <= XK_F20)
        return {codeOf(QStringLiteral("f%1").arg(keysym - XK_F1 + 1))};
    // Everything else (the keypad, punctuation, …) has no name in the shortcut grammar.
    return {};
}

void X11KeyTracker::setKeymap(const Keymap& keymap)
{
    // The held set stays as it is, so keys already down are read through the new map from here on.
    meanings = keymap;
}

// Worked out from the held keys on each call instead of being stored. With both Shift keys down,
// releasing one leaves the shift bit set by the other.
quint64 X11KeyTracker::flags() const
{
    quint64 flags = 0;
    for (size_t keycode = 0; keycode < down.size(); ++keycode) {
        if (down[keycode])
            flags |= meanings[keycode].modifier;
    }
    return flags;
}

KeyTap::Event X11KeyTracker::release(quint8 keycode)
{
    // Cleared before flags() runs, so the event of a released modifier no longer carries that
    // key's own bit.
    down.reset(keycode);
    const KeyMeaning& meaning = meanings[keycode];
    return {meaning.modifier ? KeyTap::EventType::flagsChanged : KeyTap::EventType::keyUp, meaning.code, flags()};
}

std::vector<KeyTap::Event> X11KeyTracker::resync(const KeySet& held, bool adopt)
{
    std::vector<KeyTap::Event> events;
    // With keys 10 and 50 tracked and 50 and 60 really down, only 10 is lost. Afterwards the
    // tracker holds 50, or 50 and 60 when adopting.
    const KeySet lost = down & ~held;
    // Ordinary keys first, so that a shortcut's key comes up while its modifiers are still held.
    for (bool modifiers : {false, true}) {
        for (size_t keycode = 0; keycode < lost.size(); ++keycode) {
            if (lost[keycode] && (meanings[keycode].modifier != 0) == modifiers)
                events.push_back(release(quint8(keycode)));
        }
    }
    // The lost keys are already gone from the set, so adding the real ones makes both sets equal.
    if (adopt)
        down |= held;
    return events;
}

bool X11KeyTracker::resumes(Clock::TimePoint now) const
{
    // The first event ever counts as a resumption, and so does a gap of exactly resumeGap.
    return !lastEvent || now - *lastEvent >= resumeGap;
}

std::optional<KeyTap::Event> X11KeyTracker::key(quint8 keycode, bool pressed, Clock::TimePoint now)
{
    // Stamped even for events that are dropped below, so the repeats of a long-held key keep the
    // tracker from looking quiet.
    lastEvent = now;
    if (pressed) {
        if (down[keycode])
            return std::nullopt; // auto-repeat
        // Set before flags() runs, so a pressed modifier reports its own bit.
        down.set(keycode);
        const KeyMeaning& meaning = meanings[keycode];
        return KeyTap::Event {
            meaning.modifier ? KeyTap::EventType::flagsChanged : KeyTap::EventType::keyDown, meaning.code, flags()};
    }
    if (!down[keycode])
        return std::nullopt; // a release the tap never saw pressed
    return release(keycode);
}
