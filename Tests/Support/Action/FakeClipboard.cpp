// SPDX-License-Identifier: Apache-2.0

#include "FakeClipboard.h"

// Logs each call before deciding its outcome, so refused ones appear too. An accepted offer
// replaces the held contents, and a restore puts the saved ones back only if it is set to succeed.
// Waiting returns its preset answer at once.
std::optional<Clipboard::Contents> FakeClipboard::save()
{
    recorded.append(QStringLiteral("save"));
    return held;
}

bool FakeClipboard::offerText(const QString& text)
{
    recorded.append(QStringLiteral("offer ") + text);
    if (!takesText)
        return false;
    held = Contents {{{QStringLiteral("text/plain"), text.toUtf8(), {}, 8}}, 0};
    return true;
}

void FakeClipboard::expectPaste()
{
    recorded.append(QStringLiteral("expect"));
}

bool FakeClipboard::waitUntilTaken(Clock::Duration limit)
{
    recorded.append(QStringLiteral("wait %1").arg(limit.count()));
    return textTaken;
}

Clipboard::Restore FakeClipboard::restore(const Contents& saved)
{
    recorded.append(QStringLiteral("restore %1").arg(saved.formats.size()));
    if (restoreResult == Restore::restored)
        held = saved;
    return restoreResult;
}
