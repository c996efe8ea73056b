// SPDX-License-Identifier: Apache-2.0

#include "RecordingCursor.h"

// Appends one line per cursor call to a list guarded by a mutex and draws nothing, so a test can
// read the order of calls through calls() even when they come from another thread.
QStringList RecordingCursor::calls() const
{
    std::lock_guard guard(lock);
    return recorded;
}

void RecordingCursor::record(const QString& call)
{
    std::lock_guard guard(lock);
    recorded.append(call);
}

void RecordingCursor::show()
{
    record(QStringLiteral("show"));
}

void RecordingCursor::hide()
{
    record(QStringLiteral("hide"));
}

void RecordingCursor::move(double x, double y)
{
    record(QStringLiteral("move %1 %2").arg(x).arg(y));
}

void RecordingCursor::setHiddenForCapture(bool hidden)
{
    record(QStringLiteral("hiddenForCapture %1").arg(int(hidden)));
}
