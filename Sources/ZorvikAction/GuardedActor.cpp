// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/GuardedActor.h"

#include "ZorvikAction/ScreenPoint.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Text.h"

// Puts a check in front of typing, key and pointer actions, then logs the call and passes it to
// the wrapped actor. Text and key actions go through typingRefusal(), which looks up the frontmost
// application anew on each call; pointer actions go through unusablePoint(). Both helpers return
// an outcome to hand straight back, or nothing when the action may go ahead. Capturing and reading
// the screen are logged and forwarded without a check.
GuardedActor::GuardedActor(std::unique_ptr<Acting> base, SafetyGuard safety, FrontmostApp frontmostApp, LogLine log)
    : base(std::move(base))
    , safety(safety)
    , frontmostApp(std::move(frontmostApp))
    , log(std::move(log))
{
}

GuardedActor::LogLine GuardedActor::systemLog()
{
    return [](const QString& line) { Log::write(QStringLiteral("[action] ") + line); };
}

void GuardedActor::write(const QString& line)
{
    // Values from the brain and window names end up in these lines; escaping keeps them to one line, so
    // they cannot forge a line of their own.
    if (log)
        log(Log::escaped(line));
}

std::optional<ActionOutcome> GuardedActor::typingRefusal()
{
    const std::optional<AppInfo> app = frontmostApp ? frontmostApp() : std::nullopt;
    const auto sentence = app ? safety.refuseTyping(app->bundleID, app->name) : safety.refuseTyping({}, {});
    if (!sentence)
        return std::nullopt;
    write(QStringLiteral("BLOCKED typing → ") + *sentence);
    // A confirm outcome, not a failed one: a held-back action has to end a sequence, while a
    // failure lets the next step run.
    return ActionOutcome::confirm(*sentence);
}

std::optional<ActionOutcome> GuardedActor::unusablePoint(
    const QString& operation, const QString& doing, double x, double y)
{
    // Checked before the caller formats the point, so ScreenPoint::written() only receives
    // coordinates that isWritable() accepted.
    if (ScreenPoint::isWritable(x, y))
        return std::nullopt;
    const QString sentence
        = QStringLiteral("I won't ") + doing + QStringLiteral(" there — that point isn't a real screen position");
    // The log line names the method, while the sentence for the user uses the plain wording in
    // `doing`.
    write(QStringLiteral("FAILED ") + operation + QStringLiteral(" → ") + sentence);
    return ActionOutcome::failed(sentence);
}

ActionOutcome GuardedActor::insertTextIntoFocusedField(const QString& text)
{
    if (auto stop = typingRefusal())
        return *stop;
    // Only the length is logged, here and in the two methods below, so the text itself stays out
    // of the log.
    write(QStringLiteral("insertText %1 chars").arg(Text::length(text)));
    return base->insertTextIntoFocusedField(text);
}

ActionOutcome GuardedActor::pasteViaClipboard(const QString& text)
{
    if (auto stop = typingRefusal())
        return *stop;
    write(QStringLiteral("paste %1 chars").arg(Text::length(text)));
    return base->pasteViaClipboard(text);
}

ActionOutcome GuardedActor::typeText(const QString& text)
{
    if (auto stop = typingRefusal())
        return *stop;
    write(QStringLiteral("type %1 chars").arg(Text::length(text)));
    return base->typeText(text);
}

ActionOutcome GuardedActor::pressKey(const QString& combo)
{
    // The combination is judged before the application, so "cmd+q" asks for confirmation whatever
    // window is in front, and the frontmost application need not be looked up for it.
    if (auto sentence = safety.confirmKey(combo)) {
        write(QStringLiteral("CONFIRM key → ") + *sentence);
        return ActionOutcome::confirm(*sentence);
    }
    // A key press counts as typing: even a harmless combination is held back while a protected
    // application is in front.
    if (auto stop = typingRefusal())
        return *stop;
    write(QStringLiteral("pressKey ") + combo);
    return base->pressKey(combo);
}

ActionOutcome GuardedActor::moveCursor(double x, double y)
{
    if (auto stop = unusablePoint(QStringLiteral("moveCursor"), QStringLiteral("move my cursor"), x, y))
        return *stop;
    write(QStringLiteral("moveCursor → (") + ScreenPoint::written(x, y, QStringLiteral(",")) + u')');
    return base->moveCursor(x, y);
}

ActionOutcome GuardedActor::clickAt(double x, double y)
{
    if (auto stop = unusablePoint(QStringLiteral("clickAt"), QStringLiteral("click"), x, y))
        return *stop;
    write(QStringLiteral("clickAt (") + ScreenPoint::written(x, y, QStringLiteral(",")) + u')');
    return base->clickAt(x, y);
}

ActionOutcome GuardedActor::scrollAt(double x, double y, const QString& direction, int amount)
{
    if (auto stop = unusablePoint(QStringLiteral("scrollAt"), QStringLiteral("scroll"), x, y))
        return *stop;
    // The direction is free text from the caller; write() escapes the whole line before it reaches
    // the log.
    write(QStringLiteral("scrollAt (") + ScreenPoint::written(x, y, QStringLiteral(",")) + QStringLiteral(") ")
        + direction + u' ' + QString::number(amount));
    // When the wrapped engine has no scrolling of its own, this reaches the default in Acting and
    // returns its failed outcome.
    return base->scrollAt(x, y, direction, amount);
}

std::optional<QByteArray> GuardedActor::captureScreen()
{
    write(QStringLiteral("captureScreen"));
    return base->captureScreen();
}

QString GuardedActor::readScreenText(int maxChars)
{
    write(QStringLiteral("readScreenText"));
    return base->readScreenText(maxChars);
}
