// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContext/linux/SystemPerceiver.h"

#include "ZorvikContext/linux/AtspiFocus.h"

#include <QCoreApplication>

#include <atspi/atspi.h>

// Answers questions about the desktop from its live state: the X connection gives the active
// window, its process and its class, and AT-SPI is asked about the focused element of that
// process. focus() and selection() both pass through readablePid() first, then hand a lambda to
// the accessibility session and flatten its answer. No answer is kept between calls, so two calls
// in a row can describe different applications if the user switches in between. A missing display,
// window or session comes out as an empty optional.
SystemPerceiver::SystemPerceiver(std::shared_ptr<AtspiSession> accessibility, QByteArray displayName)
    : accessibility(std::move(accessibility))
    , desktops(displayName)
    , clipboardSelection(displayName)
    , ownPid(qint32(QCoreApplication::applicationPid()))
{
}

std::shared_ptr<X11Desktop> SystemPerceiver::desktop()
{
    return desktops.desktop();
}

PermissionStatus SystemPerceiver::permissions()
{
    return {accessibility && accessibility->isAvailable(), desktop() != nullptr};
}

std::optional<AppInfo> SystemPerceiver::frontApp()
{
    const auto x11 = desktop();
    if (!x11)
        return std::nullopt;
    const auto window = x11->activeWindow();
    if (!window)
        return std::nullopt;
    const auto windowClass = x11->windowClass(*window);
    // A window that gives no process id yields pid 0, which window() refuses, so such an
    // application can be named but gets no window record.
    AppInfo app {QStringLiteral("Unknown"), x11->desktopFileId(*window), x11->processId(*window).value_or(0)};
    if (windowClass) {
        // With class name "Firefox" and instance "Navigator", the name becomes "Firefox"; the
        // instance serves as identifier only when there is no desktop-file id.
        if (!windowClass->className.isEmpty())
            app.name = windowClass->className;
        else if (!windowClass->instance.isEmpty())
            app.name = windowClass->instance;
        if (!app.bundleID)
            app.bundleID = windowClass->instance;
    }
    return app;
}

std::optional<WindowInfo> SystemPerceiver::window(qint32 forPid)
{
    const auto x11 = desktop();
    if (!x11 || forPid <= 0)
        return std::nullopt;
    std::optional<xcb_window_t> found;
    // The active window comes first because a process may own several; otherwise the frontmost of
    // its windows is taken. An unknown process id is an empty optional and never equals forPid.
    if (const auto active = x11->activeWindow(); active && x11->processId(*active) == forPid) {
        found = active;
    } else {
        for (const X11Desktop::Window& window : x11->windowsFrontToBack()) {
            if (x11->processId(window.client) == forPid) {
                found = window.client;
                break;
            }
        }
    }
    if (!found)
        return std::nullopt;
    return WindowInfo {x11->title(*found), std::nullopt};
}

std::optional<qint32> SystemPerceiver::readablePid()
{
    if (!accessibility || !accessibility->isAvailable())
        return std::nullopt;
    const auto x11 = desktop();
    if (!x11)
        return std::nullopt;
    const auto window = x11->activeWindow();
    const auto pid = window ? x11->processId(*window) : std::nullopt;
    // A request into ourselves would wait on our own, possibly blocked, main thread.
    if (!pid || *pid == ownPid)
        return std::nullopt;
    return pid;
}

std::optional<FocusInfo> SystemPerceiver::focus()
{
    const auto pid = readablePid();
    if (!pid)
        return std::nullopt;
    // Fixed before the call is handed over, so any wait before the lambda starts uses up the same
    // 2000 ms.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    return accessibility
        ->call<std::optional<FocusInfo>>(
            [pid = *pid, deadline] {
                AtspiAccessible* element = AtspiFocus::focusedElement(pid, deadline);
                if (!element)
                    return std::optional<FocusInfo>();
                auto info = AtspiFocus::focus(element, deadline);
                // focusedElement() gave us a reference, which must be dropped after the last read,
                // whether or not `info` was filled.
                g_object_unref(element);
                return info;
            },
            budget)
        .value_or(std::nullopt);
}

std::optional<SelectionInfo> SystemPerceiver::selection()
{
    const auto pid = readablePid();
    if (!pid)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    // Two layers of optional come back: the outer for the call itself, the inner for the
    // selection. value_or() folds both failures into one empty answer.
    return accessibility
        ->call<std::optional<SelectionInfo>>(
            [pid = *pid, deadline] {
                AtspiAccessible* element = AtspiFocus::focusedElement(pid, deadline);
                if (!element)
                    return std::optional<SelectionInfo>();
                auto info = AtspiFocus::selection(element, deadline);
                g_object_unref(element);
                return info;
            },
            budget)
        .value_or(std::nullopt);
}

ClipboardInfo SystemPerceiver::clipboard(bool includeText)
{
    const std::optional<QString> text = clipboardSelection.text();
    if (!text)
        return {false, std::nullopt};
    // An empty text gives hasText false, yet with includeText it is still returned as a present,
    // empty string.
    return {!text->isEmpty(), includeText ? text : std::nullopt};
}
