// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContext/Perceiving.h"

#include <QStringList>

#include <functional>
#include <mutex>

// A perceiver whose answers a test sets, recording each read ("permissions", "frontApp", "window 42",
// "focus", "selection", "clipboard 1"). Reads may come from any thread; `beforeRead`, when set, runs first
// in each (for example to hold a read up).
class FakePerceiver final : public Perceiving {
public:
    struct Answers {
        PermissionStatus permissions {true, true};
        std::optional<AppInfo> frontApp = AppInfo {QStringLiteral("Notes"), QStringLiteral("notes"), 42};
        std::optional<WindowInfo> window = WindowInfo {QStringLiteral("Groceries"), std::nullopt};
        std::optional<FocusInfo> focus = FocusInfo {QStringLiteral("AXTextArea"), true, QStringLiteral("milk"), {}};
        std::optional<SelectionInfo> selection = SelectionInfo {QStringLiteral("il"), TextRange {1, 2}};
        // The clipboard's text; its "hasText" is whether it is non-empty.
        std::optional<QString> clipboardText = QStringLiteral("copied");
    };

    void setAnswers(Answers answers);
    Answers answers() const;
    QStringList reads() const;
    void clearReads();
    std::function<void(const QString& read)> beforeRead;

    PermissionStatus permissions() override;
    std::optional<AppInfo> frontApp() override;
    std::optional<WindowInfo> window(qint32 forPid) override;
    std::optional<FocusInfo> focus() override;
    std::optional<SelectionInfo> selection() override;
    ClipboardInfo clipboard(bool includeText) override;

private:
    Answers record(const QString& read);

    mutable std::mutex lock;
    Answers current;
    QStringList recorded;
};
