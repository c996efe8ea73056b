// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QAccessible>

#include <functional>

class QWidget;

// A widget of the display that assistive technology sees with a role of its own choosing and can press. The
// widget derives from this beside QWidget and calls `install(staticMetaObject)` once it is built.
class PressableWidget {
public:
    virtual ~PressableWidget() = default;

    virtual QAccessible::Role accessibleRole() const { return QAccessible::Button; }
    // Performs the press; false when the widget has nothing to do on a press.
    virtual bool accessibilityPerformPress() = 0;

    // Registers the display's accessibility factory for the widget's class (once per class).
    static void install(const QMetaObject& widgetClass);

protected:
    // Runs a press action; false when there is none. It runs a copy, because the action may replace the
    // widget's own or delete the widget.
    static bool perform(const std::function<void()>& action);
};
