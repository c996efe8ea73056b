// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/HotkeyArming.h"

#include "ZorvikKit/DesktopSession.h"

// Decides, after an attempt to arm the shortcuts, what to tell the user and how long to wait
// before the next one. attempted() takes the outcome and walks through retryDelays until they run
// out; returned() and askedByUser() open the way for more attempts, and line() puts an
// announcement into words. It starts no timer and does no locking, so the caller has to serialise
// the calls and act on the returned step.
HotkeyArming::Step HotkeyArming::attempted(bool armed)
{
    const bool wasDown = current == Stage::blocked || current == Stage::gaveUp;
    if (armed) {
        current = Stage::armed;
        failures = 0;
        // Only a recovery is worth saying; a first or repeated success is silent.
        return {wasDown ? std::optional(Announcement::armed) : std::nullopt, std::nullopt};
    }
    current = Stage::blocked;
    // With n delays, failures 1 to n take one each and failure n + 1 gives up, which also keeps
    // the index within the table.
    if (failures >= int(retryDelays.size())) {
        current = Stage::gaveUp;
        const bool tell = !gaveUpTold;
        // Stays set for the life of this object, so later rounds give up silently.
        gaveUpTold = true;
        return {tell ? std::optional(Announcement::gaveUp) : std::nullopt, std::nullopt};
    }
    const double delay = retryDelays[failures];
    ++failures;
    // When already down, a further failure only brings the next delay.
    return {wasDown ? std::nullopt : std::optional(Announcement::blocked), delay};
}

HotkeyArming::Step HotkeyArming::returned()
{
    switch (current) {
    case Stage::untried:
    case Stage::armed:
        return Step::idle();
    case Stage::gaveUp:
        // Buys two more attempts: one now and one after the last delay.
        current = Stage::blocked;
        failures = int(retryDelays.size()) - 1;
        return {std::nullopt, 0.0};
    case Stage::blocked:
        // The failure count is kept, so returning does not restart the ladder.
        return {std::nullopt, 0.0};
    }
    Q_UNREACHABLE();
}

HotkeyArming::Step HotkeyArming::askedByUser()
{
    if (current == Stage::armed)
        return Step::idle();
    current = Stage::blocked;
    // Unlike after returned(), the whole ladder of delays is available again.
    failures = 0;
    return {std::nullopt, 0.0};
}

QString HotkeyArming::stageName(Stage stage)
{
    switch (stage) {
    case Stage::untried:
        return QStringLiteral("untried");
    case Stage::armed:
        return QStringLiteral("armed");
    case Stage::blocked:
        return QStringLiteral("blocked");
    case Stage::gaveUp:
        return QStringLiteral("gaveUp");
    }
    Q_UNREACHABLE();
}

QString HotkeyArming::line(Announcement announcement, const QString& keys, const QString& permission)
{
    const QString k = keys.isEmpty() ? QStringLiteral("my keyboard shortcuts") : keys;
    switch (announcement) {
    case Announcement::armed:
        return k + QStringLiteral(" is working now.");
    case Announcement::blocked:
        return k + QStringLiteral(" won't work yet: keyboard shortcuts need ") + permission
            + QStringLiteral(". Meanwhile press Talk in the tray or type a turn, and I'll pick it up.");
    case Announcement::gaveUp: {
        const QString remedy = permission == DesktopSession::recordExtension
            ? QStringLiteral("Turn RECORD on in the X server's configuration")
            : QStringLiteral("Log into an Xorg session");
        return k + QStringLiteral(" still isn't reaching me: keyboard shortcuts need ") + permission
            + QStringLiteral(". ") + remedy
            + QStringLiteral(", then quit and reopen me. Until then, press Talk in the tray or type a turn.");
    }
    }
    Q_UNREACHABLE();
}
