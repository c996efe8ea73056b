// SPDX-License-Identifier: Apache-2.0

#include "FakePerceiver.h"

void FakePerceiver::setAnswers(Answers answers)
{
    std::lock_guard guard(lock);
    current = std::move(answers);
}

FakePerceiver::Answers FakePerceiver::answers() const
{
    std::lock_guard guard(lock);
    return current;
}

QStringList FakePerceiver::reads() const
{
    std::lock_guard guard(lock);
    return recorded;
}

void FakePerceiver::clearReads()
{
    std::lock_guard guard(lock);
    recorded.clear();
}

// Each perceiving override goes through here, so logging the read and copying the answers happen
// under one lock: a read gets one complete set of answers even while another thread calls
// `setAnswers`.
FakePerceiver::Answers FakePerceiver::record(const QString& read)
{
    // Runs before the lock is taken: the hook may block, or call `setAnswers` or `reads`, without
    // a deadlock, and answers it sets are the ones this read returns.
    if (beforeRead)
        beforeRead(read);
    std::lock_guard guard(lock);
    recorded.append(read);
    return current;
}

PermissionStatus FakePerceiver::permissions()
{
    return record(QStringLiteral("permissions")).permissions;
}

std::optional<AppInfo> FakePerceiver::frontApp()
{
    return record(QStringLiteral("frontApp")).frontApp;
}

std::optional<WindowInfo> FakePerceiver::window(qint32 forPid)
{
    return record(QStringLiteral("window %1").arg(forPid)).window;
}

std::optional<FocusInfo> FakePerceiver::focus()
{
    return record(QStringLiteral("focus")).focus;
}

std::optional<SelectionInfo> FakePerceiver::selection()
{
    return record(QStringLiteral("selection")).selection;
}

ClipboardInfo FakePerceiver::clipboard(bool includeText)
{
    const Answers answers = record(QStringLiteral("clipboard %1").arg(includeText));
    // No text set and an empty text both report that there is no text.
    if (!answers.clipboardText)
        return {false, std::nullopt};
    return {!answers.clipboardText->isEmpty(), includeText ? answers.clipboardText : std::nullopt};
}
