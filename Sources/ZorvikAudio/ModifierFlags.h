#pragma once

#include <QtGlobal>

// The modifier flag bits of the shortcut code space. Every key tap back end reports its modifiers in these
// bits, whatever the windowing system calls them; only the device-independent half takes part in matching.
namespace ModifierFlags {

constexpr quint64 capsLock = 0x10000;
constexpr quint64 shift = 0x20000;
constexpr quint64 control = 0x40000;
constexpr quint64 option = 0x80000; // Alt
constexpr quint64 command = 0x100000; // Super
constexpr quint64 function = 0x800000; // fn, which X11 keyboards never report
constexpr quint64 deviceIndependent = 0xFFFF0000;

} // namespace ModifierFlags
