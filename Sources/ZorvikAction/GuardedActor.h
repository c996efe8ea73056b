// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/Acting.h"
#include "ZorvikAction/SafetyGuard.h"
#include "ZorvikContract/AppInfo.h"

#include <functional>
#include <memory>

// The only actor the rest of the system sees: checks every typing and key action against the safety rules,
// writes one log line per call and forwards what passes to the actor it wraps (and owns). A held-back
// action comes back as a confirm outcome and never reaches the wrapped actor. Holds no mutable state; the
// two closures must be callable from any thread.
class GuardedActor final : public Acting {
public:
    using FrontmostApp = std::function<std::optional<AppInfo>()>;
    using LogLine = std::function<void(const QString&)>;

    GuardedActor(std::unique_ptr<Acting> base, SafetyGuard safety, FrontmostApp frontmostApp, LogLine log);

    // Writes "[action] " and the line to the system log.
    static LogLine systemLog();

    ActionOutcome insertTextIntoFocusedField(const QString& text) override;
    ActionOutcome pasteViaClipboard(const QString& text) override;
    ActionOutcome typeText(const QString& text) override;
    ActionOutcome pressKey(const QString& combo) override;
    ActionOutcome moveCursor(double x, double y) override;
    ActionOutcome clickAt(double x, double y) override;
    ActionOutcome scrollAt(double x, double y, const QString& direction, int amount) override;
    std::optional<QByteArray> captureScreen() override;
    QString readScreenText(int maxChars) override;

private:
    std::optional<ActionOutcome> typingRefusal();
    std::optional<ActionOutcome> unusablePoint(const QString& operation, const QString& doing, double x, double y);
    void write(const QString& line);

    std::unique_ptr<Acting> base;
    SafetyGuard safety;
    FrontmostApp frontmostApp;
    LogLine log;
};
