// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>
#include <qnamespace.h>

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

// The flag a Qt key code stands for when it is a modifier key itself; 0 for any other key.
constexpr quint64 ofQtKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
        return control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return option;
    case Qt::Key_Shift:
        return shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return command;
    default:
        return 0;
    }
}

// Qt's keyboard modifiers in these bits.
constexpr quint64 ofQtModifiers(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= control;
    if (modifiers & Qt::AltModifier)
        flags |= option;
    if (modifiers & Qt::ShiftModifier)
        flags |= shift;
    if (modifiers & Qt::MetaModifier)
        flags |= command;
    return flags;
}

} // namespace ModifierFlags
