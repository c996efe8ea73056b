// SPDX-License-Identifier: Apache-2.0

#include "RecordingActor.h"

// Writes each recorded call as one line of text, runs the test's hook, then hands back the preset
// answer. The overrides share record() for this, and calls() returns a copy of the list under the
// same mutex.
QStringList RecordingActor::calls() const
{
    std::lock_guard guard(lock);
    return recorded;
}

ActionOutcome RecordingActor::record(const QString& call)
{
    {
        // The lock ends with this block, before the hook runs, so a hook may call calls() or block
        // its thread without holding up readers.
        std::lock_guard guard(lock);
        recorded.append(call);
    }
    if (onCall)
        onCall(call);
    // Read after the hook, so a hook can still change the answer to the call it was given.
    return answer;
}

ActionOutcome RecordingActor::insertTextIntoFocusedField(const QString& text)
{
    return record(QStringLiteral("insertTextIntoFocusedField ") + text);
}

ActionOutcome RecordingActor::pasteViaClipboard(const QString& text)
{
    return record(QStringLiteral("pasteViaClipboard ") + text);
}

ActionOutcome RecordingActor::typeText(const QString& text)
{
    return record(QStringLiteral("typeText ") + text);
}

ActionOutcome RecordingActor::pressKey(const QString& combo)
{
    return record(QStringLiteral("pressKey ") + combo);
}

ActionOutcome RecordingActor::moveCursor(double x, double y)
{
    return record(QStringLiteral("moveCursor %1 %2").arg(x).arg(y));
}

ActionOutcome RecordingActor::clickAt(double x, double y)
{
    return record(QStringLiteral("clickAt %1 %2").arg(x).arg(y));
}

ActionOutcome RecordingActor::scrollAt(double x, double y, const QString& direction, int amount)
{
    // With scrolls off, the base class gives the answer and this method records nothing itself.
    if (!scrolls)
        return Acting::scrollAt(x, y, direction, amount);
    return record(QStringLiteral("scrollAt %1 %2 %3 %4").arg(x).arg(y).arg(direction).arg(amount));
}

std::optional<QByteArray> RecordingActor::captureScreen()
{
    // The outcome is dropped: the caller gets the same fixed bytes whatever `answer` says, and
    // they are no decodable image.
    record(QStringLiteral("captureScreen"));
    return QByteArray("png");
}

QString RecordingActor::readScreenText(int maxChars)
{
    record(QStringLiteral("readScreenText %1").arg(maxChars));
    return QStringLiteral("text");
}
