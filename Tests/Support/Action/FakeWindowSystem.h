// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/WindowSystem.h"

#include <QStringList>

#include <mutex>

// A desktop of listed windows with a settable frontmost application and keyboard focus.
class FakeWindowSystem final : public WindowSystem {
public:
    FakeWindowSystem();

    std::vector<OrbInput::WindowRef> windows;
    std::optional<AppInfo> frontmost;
    std::optional<QRectF> screens = QRectF(0, 0, 1280, 800);

    void setFocus(const std::optional<AppInfo>& app, bool exists = true);
    // Answers the next focus queries with these, one each; the last one stays.
    void answerFocusInTurn(std::vector<KeyboardFocus> answers);
    // Focuses a protected application (a terminal).
    static AppInfo terminal();
    static AppInfo editor();
    QStringList activations() const;

    std::vector<OrbInput::WindowRef> onScreenWindows() override;
    std::optional<AppInfo> frontmostApp() override;
    KeyboardFocus keyboardFocus() override;
    bool activate(qint32 pid, QPointF at) override;
    std::optional<QRectF> screenBounds() override;

private:
    mutable std::mutex lock;
    KeyboardFocus focus;
    std::vector<KeyboardFocus> upcoming;
    QStringList activated;
};
