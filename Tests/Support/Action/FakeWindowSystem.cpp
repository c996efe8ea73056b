// SPDX-License-Identifier: Apache-2.0

#include "FakeWindowSystem.h"

// Plays a desktop from values the test sets, starting with the editor both frontmost and focused.
// activate() only logs a line and answers true; it changes neither the frontmost application nor
// the focus. The focus, its queued answers and the log share a mutex, while the windows, the
// frontmost application and the screen bounds are read without it.
FakeWindowSystem::FakeWindowSystem()
{
    frontmost = editor();
    focus = {true, editor()};
}

AppInfo FakeWindowSystem::terminal()
{
    return {QStringLiteral("XTerm"), QStringLiteral("xterm"), 4242};
}

AppInfo FakeWindowSystem::editor()
{
    return {QStringLiteral("Notes"), QStringLiteral("org.example.notes"), 1234};
}

void FakeWindowSystem::setFocus(const std::optional<AppInfo>& app, bool exists)
{
    std::lock_guard guard(lock);
    focus = {exists, app};
}

QStringList FakeWindowSystem::activations() const
{
    std::lock_guard guard(lock);
    return activated;
}

std::vector<OrbInput::WindowRef> FakeWindowSystem::onScreenWindows()
{
    return windows;
}

std::optional<AppInfo> FakeWindowSystem::frontmostApp()
{
    return frontmost;
}

void FakeWindowSystem::answerFocusInTurn(std::vector<KeyboardFocus> answers)
{
    std::lock_guard guard(lock);
    upcoming = std::move(answers);
}

WindowSystem::KeyboardFocus FakeWindowSystem::keyboardFocus()
{
    std::lock_guard guard(lock);
    // A queued answer replaces the stored focus, so a queue of A and B answers A, B, B and so on.
    // While answers are queued, the next query overwrites whatever setFocus() stored.
    if (!upcoming.empty()) {
        focus = upcoming.front();
        upcoming.erase(upcoming.begin());
    }
    return focus;
}

bool FakeWindowSystem::activate(qint32 pid, QPointF at)
{
    std::lock_guard guard(lock);
    activated.append(QStringLiteral("%1 at %2 %3").arg(pid).arg(at.x()).arg(at.y()));
    return true;
}

std::optional<QRectF> FakeWindowSystem::screenBounds()
{
    return screens;
}
