// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/linux/X11WindowSystem.h"

#include "ZorvikAction/SafetyGuard.h"

#include <QFile>

namespace {

// The name of a process's program, for a window that names no class of its own.
std::optional<QString> programName(qint32 pid)
{
    // The kernel keeps a process's short command name here, so a process that has already exited
    // fails the open below and yields no name.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The kernel ends the name with a newline, which `trimmed` removes, and cuts it to 15
    // characters, so a longer program name arrives shortened.
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional(name);
}

} // namespace

X11WindowSystem::X11WindowSystem(QByteArray displayName)
    : desktops(std::move(displayName))
{
}

std::shared_ptr<X11Desktop> X11WindowSystem::desktop()
{
    return desktops.desktop();
}

std::optional<AppInfo> X11WindowSystem::appInfo(X11Desktop& desktop, xcb_window_t client)
{
    const auto windowClass = desktop.windowClass(client);
    const auto pid = desktop.processId(client);
    auto desktopId = desktop.desktopFileId(client);
    // One known fact out of class, process and desktop id is enough to describe the window; it
    // stays unknown only when all three are missing.
    if (!windowClass && !pid && !desktopId)
        return std::nullopt;
    AppInfo app;
    // `/proc` is read only for a window without any class but with a process id.
    const std::optional<QString> program = !windowClass && pid ? programName(*pid) : std::nullopt;
    app.name = windowClass && !windowClass->className.isEmpty() ? windowClass->className
        : windowClass                                           ? windowClass->instance
                                                                : program.value_or(SafetyGuard::unidentifiedName());
    app.bundleID = desktopId ? desktopId : windowClass ? std::optional(windowClass->instance) : std::nullopt;
    // A pid of 0 stands for a window that announces no process.
    app.pid = pid.value_or(0);
    return app;
}

std::vector<OrbInput::WindowRef> X11WindowSystem::onScreenWindows()
{
    const auto x11 = desktop();
    if (!x11)
        return {};
    std::vector<OrbInput::WindowRef> windows;
    for (const X11Desktop::Window& window : x11->windowsFrontToBack()) {
        const auto pid = x11->processId(window.client);
        // A `WindowRef` carries the owner's pid, so a window without one is left out of the list.
        if (!pid)
            continue;
        windows.push_back({*pid, QRectF(window.frame), x11->layer(window.client, window.overrideRedirect)});
    }
    return windows;
}

std::optional<AppInfo> X11WindowSystem::frontmostApp()
{
    const auto x11 = desktop();
    if (!x11)
        return std::nullopt;
    const auto window = x11->activeWindow();
    if (!window)
        return std::nullopt;
    // An active window that tells nothing about itself still counts as an app, under the
    // unidentified name, which keeps it distinct from having no active window.
    return appInfo(*x11, *window).value_or(AppInfo {SafetyGuard::unidentifiedName(), std::nullopt, 0});
}

WindowSystem::KeyboardFocus X11WindowSystem::keyboardFocus()
{
    const auto x11 = desktop();
    if (!x11)
        return {};
    const auto window = x11->keyboardWindow();
    if (!window)
        return {};
    // The first value says that some window has the keyboard, even when the app behind it stays
    // unknown.
    return {true, appInfo(*x11, *window)};
}

bool X11WindowSystem::activate(qint32 pid, QPointF at)
{
    const auto x11 = desktop();
    if (!x11)
        return false;
    for (const X11Desktop::Window& window : x11->windowsFrontToBack()) {
        // The search runs front to back, so the topmost window of `pid` under the point wins, and
        // windows of other processes above it are passed over. `toPoint` rounds: (10.6, 20.4) is
        // tested as (11, 20).
        if (window.frame.contains(at.toPoint()) && x11->processId(window.client) == pid)
            return x11->activate(window.client);
    }
    return false;
}

std::optional<QRectF> X11WindowSystem::screenBounds()
{
    const auto x11 = desktop();
    if (!x11)
        return std::nullopt;
    const auto root = x11->connection().rootFrame();
    if (!root)
        return std::nullopt;
    return QRectF(*root);
}
