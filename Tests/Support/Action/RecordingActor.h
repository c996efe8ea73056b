// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/Acting.h"

#include <QStringList>

#include <functional>
#include <mutex>

// An Acting that records each call it receives ("typeText hi", "clickAt 1.5 2") and answers with a fixed
// outcome.
class RecordingActor final : public Acting {
public:
    ActionOutcome answer = ActionOutcome::done(QStringLiteral("ok"));
    bool scrolls = true;
    // Runs after each call is recorded, on the calling thread (to hold an action back, say).
    std::function<void(const QString&)> onCall;

    QStringList calls() const;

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
    ActionOutcome record(const QString& call);

    mutable std::mutex lock;
    QStringList recorded;
};
