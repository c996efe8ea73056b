// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/SystemActor.h"

#include "ZorvikAction/AXPress.h"
#include "ZorvikAction/KeyCombo.h"
#include "ZorvikAction/Pause.h"
#include "ZorvikAction/ScreenPoint.h"
#include "ZorvikAction/TypingLadder.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Text.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

namespace {

using Post = SyntheticInput::Post;

// Characters a keyboard can produce: everything but control characters, of which tab, line feed and
// carriage return are kept (they are keys).
QString typeableText(const QString& text)
{
    // The filter looks at single UTF-16 units. A character outside the basic plane is stored as
    // two surrogates, whose category is not control, so both halves pass and the pair stays whole.
    // As an example, "a", a bell character, "b" and a line feed come out as "a", "b" and the line
    // feed.
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        const bool control = c.category() == QChar::Other_Control;
        if (!control || c == u'\t' || c == u'\n' || c == u'\r')
            kept.append(c);
    }
    return kept;
}

// The text cut into pieces of at most `size` characters, never inside a character.
QList<QStringView> chunks(const QString& text, qsizetype size)
{
    // The pieces are views into `text`, not copies, so the caller's string must outlive them and
    // stay unchanged while they are in use. Seventy characters cut at 32 give pieces of 32, 32 and
    // 6.
    QList<QStringView> pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == size) {
            pieces.append(QStringView(text).sliced(start, finder.position() - start));
            start = finder.position();
            count = 0;
        }
    }
    // What is left after the last full piece. When the count divides evenly, `start` already
    // equals the size and no empty piece is added; empty text gives an empty list.
    if (start < text.size())
        pieces.append(QStringView(text).sliced(start));
    return pieces;
}

// The right and bottom edges are outside, unlike in QRectF::contains. With left 0 and width 1920,
// x = 1919.5 is inside and x = 1920 is not.
bool contains(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top()
        && point.y() < rect.top() + rect.height();
}

QString at(double x, double y)
{
    return QStringLiteral(" at (") + ScreenPoint::written(x, y, QStringLiteral(", ")) + u')';
}

// Copies the outcome that stopped the typing, so whether it was a failure or a request for
// confirmation survives and only the sentence changes. `stop.detail` is appended after the numbers
// are filled in, so a "%1" inside it is left alone.
ActionOutcome stoppedPartway(const ActionOutcome& stop, qsizetype typed, qsizetype total)
{
    ActionOutcome outcome = stop;
    outcome.detail = QStringLiteral("typed %1 of %2 chars, then stopped: ").arg(typed).arg(total) + stop.detail;
    return outcome;
}

// `failed` leaves the switch and reaches the apology at the end. `saved.unsaved` matters only
// after a successful restore, where it decides between "as it was" and the sentence that counts
// the formats left out.
QString clipboardClause(const Clipboard::Contents& saved, Clipboard::Restore restore)
{
    switch (restore) {
    case Clipboard::Restore::restored:
        if (saved.unsaved == 0)
            return QStringLiteral("Your clipboard is back as it was");
        return QStringLiteral("Your clipboard is back, except for %1 of its formats that I couldn't read")
            .arg(saved.unsaved);
    case Clipboard::Restore::replacedMeanwhile:
        return QStringLiteral("Something new was copied meanwhile, so I left your clipboard as it is now");
    case Clipboard::Restore::failed:
        break;
    }
    return QStringLiteral("I couldn't put your clipboard back as it was — sorry");
}

} // namespace

std::optional<QPointF> SystemActor::OrbPosition::point() const
{
    // Returns a copy made under the lock, so a reader on another thread never sees half of a point
    // being written by `setPoint`.
    std::lock_guard guard(lock);
    return last;
}

void SystemActor::OrbPosition::setPoint(QPointF point)
{
    std::lock_guard guard(lock);
    last = point;
}

SystemActor::SystemActor(std::shared_ptr<VirtualCursor> cursor, Platform platform, Clock& clock)
    : cursor(std::move(cursor))
    , platform(std::move(platform))
    , clock(clock)
    , ownPid(qint32(QCoreApplication::applicationPid()))
{
}

// The table is built once, on first use, and shared afterwards. Some keys have two spellings with
// one code, such as "return" and "enter" (36) or "escape" and "esc" (53). The codes follow no
// alphabetical order, so a new entry needs its own number and not the neighbour's plus one.
const QHash<QString, quint16>& SystemActor::keyCodes()
{
    static const QHash<QString, quint16> codes {
        {QStringLiteral("a"), 0},
        {QStringLiteral("s"), 1},
        {QStringLiteral("d"), 2},
        {QStringLiteral("f"), 3},
        {QStringLiteral("h"), 4},
        {QStringLiteral("g"), 5},
        {QStringLiteral("z"), 6},
        {QStringLiteral("x"), 7},
        {QStringLiteral("c"), 8},
        {QStringLiteral("v"), 9},
        {QStringLiteral("b"), 11},
        {QStringLiteral("q"), 12},
        {QStringLiteral("w"), 13},
        {QStringLiteral("e"), 14},
        {QStringLiteral("r"), 15},
        {QStringLiteral("y"), 16},
        {QStringLiteral("t"), 17},
        {QStringLiteral("o"), 31},
        {QStringLiteral("u"), 32},
        {QStringLiteral("i"), 34},
        {QStringLiteral("p"), 35},
        {QStringLiteral("l"), 37},
        {QStringLiteral("j"), 38},
        {QStringLiteral("k"), 40},
        {QStringLiteral("n"), 45},
        {QStringLiteral("m"), 46},
        {QStringLiteral("1"), 18},
        {QStringLiteral("2"), 19},
        {QStringLiteral("3"), 20},
        {QStringLiteral("4"), 21},
        {QStringLiteral("5"), 23},
        {QStringLiteral("6"), 22},
        {QStringLiteral("7"), 26},
        {QStringLiteral("8"), 28},
        {QStringLiteral("9"), 25},
        {QStringLiteral("0"), 29},
        {QStringLiteral("return"), 36},
        {QStringLiteral("enter"), 36},
        {QStringLiteral("tab"), 48},
        {QStringLiteral("space"), 49},
        {QStringLiteral("delete"), 51},
        {QStringLiteral("escape"), 53},
        {QStringLiteral("esc"), 53},
        {QStringLiteral("left"), 123},
        {QStringLiteral("right"), 124},
        {QStringLiteral("down"), 125},
        {QStringLiteral("up"), 126},
    };
    return codes;
}

// There are two ways to get nothing: the spelling does not parse, or it parses but its key is not
// in the table. A combination whose parsed key is "v" yields code 9 together with its modifier
// flags.
std::optional<std::pair<quint16, quint64>> SystemActor::parse(const QString& combo)
{
    const auto parsed = KeyCombo::parse(combo);
    if (!parsed)
        return std::nullopt;
    const auto code = keyCodes().constFind(parsed->key);
    if (code == keyCodes().constEnd())
        return std::nullopt;
    return std::pair {*code, parsed->flags};
}

// Keys --------------------------------------------------------------------------------------------------

std::optional<ActionOutcome> SystemActor::focusRefusal(const QString& nothingDone)
{
    // An empty result means the caller may go ahead. The checks run from the most basic to the
    // most specific, and their kind differs: a missing event source or missing focus is a failure,
    // while an unidentified or protected application asks for confirmation. `nothingDone`
    // completes the caller's sentence, for example "nothing was typed".
    if (!platform.input->hasEventSource())
        return ActionOutcome::failed(QStringLiteral("no event source"));
    const WindowSystem::KeyboardFocus focus = platform.windows->keyboardFocus();
    if (!focus.exists)
        return ActionOutcome::failed(QStringLiteral("no window has the keyboard focus, so ") + nothingDone);
    if (!focus.app)
        return ActionOutcome::confirm(SafetyGuard::unidentifiedApp());
    if (auto sentence = safety.refuseTyping(focus.app->bundleID, focus.app->name))
        return ActionOutcome::confirm(*sentence);
    // A terminal the list does not know still says what it is to assistive technologies.
    if (platform.accessibility && focus.app->pid > 0 && focus.app->pid != ownPid) {
        // Reached only for a known process other than our own. The role is read from the focused
        // element of the application that holds the keyboard; without an element or a role, this
        // check does not object.
        const auto element = platform.accessibility->focusedElement(focus.app->pid);
        if (element && element->attribute(QStringLiteral("AXRole")) == u"terminal")
            return ActionOutcome::confirm(SafetyGuard::refusal(focus.app->name));
    }
    return std::nullopt;
}

// Polls until no modifier is held. `waited` adds up the nominal pauses and does not measure the
// clock: with a step of 20 and a limit of 1000, there are at most 50 pauses before the keys are
// released by force. When nothing is held, it returns without pausing.
void SystemActor::letGoOfModifiers()
{
    constexpr Clock::Duration step {20};
    for (Clock::Duration waited {0}; platform.input->modifiersHeld(); waited += step) {
        if (waited >= modifierWait) {
            platform.input->releaseModifiers();
            return;
        }
        Pause::block(clock, step);
    }
}

ActionOutcome SystemActor::pressKey(const QString& combo)
{
    // Parsing comes first, so an unknown combination fails at once and no time is spent waiting
    // for modifiers.
    const auto parsed = parse(combo);
    if (!parsed)
        return ActionOutcome::failed(QStringLiteral("unknown key combo '") + combo + u'\'');
    if (!platform.input->hasEventSource())
        return ActionOutcome::failed(QStringLiteral("no event source"));
    // This may block for a while, and the focus can move meanwhile. The focus check therefore has
    // to come after it, directly before the key is posted; swapping the two would judge a window
    // that may no longer hold the keyboard.
    letGoOfModifiers();
    if (auto stop = focusRefusal(QStringLiteral("nothing was pressed")))
        return *stop;
    if (platform.input->pressKey(parsed->first, parsed->second) != Post::sent)
        return ActionOutcome::failed(QStringLiteral("no event source"));
    return ActionOutcome::done(QStringLiteral("pressed ") + combo);
}

ActionOutcome SystemActor::typeText(const QString& text)
{
    if (!platform.input->hasEventSource())
        return ActionOutcome::failed(QStringLiteral("no event source"));
    // From here on everything works on the filtered text, so the limit and the reported counts
    // leave out the dropped control characters.
    const QString typeable = typeableText(text);
    const qsizetype total = Text::length(typeable);
    // Typing goes one key at a time here, so a long text would hold the keyboard for seconds.
    if (total > TypingLadder::keysLimit)
        return ActionOutcome::failed(TypingLadder::tooLongToType(total));
    // Text that was empty, or held nothing but dropped control characters, counts as success. It
    // returns before the focus is looked at, so it never asks for confirmation.
    if (total == 0)
        return ActionOutcome::done(QStringLiteral("typed 0 chars"));
    // Counts what has already gone out. It separates a clean refusal, returned as it is, from a
    // stop partway, where the user must learn how much text arrived. If the focus moves to a
    // protected window after the first 32 of 70 characters, the sentence starts "typed 32 of 70
    // chars, then stopped".
    qsizetype typed = 0;
    for (QStringView chunk : chunks(typeable, typingChunk)) {
        // A modifier the user presses while the text goes out would turn the rest into shortcuts.
        letGoOfModifiers();
        if (auto stop = focusRefusal(QStringLiteral("nothing was typed"))) {
            if (typed == 0)
                return *stop;
            platform.input->endTyping();
            return stoppedPartway(*stop, typed, total);
        }
        if (platform.input->typeText(chunk) != Post::sent) {
            const auto lost = ActionOutcome::failed(QStringLiteral("no event source"));
            if (typed == 0)
                return lost;
            platform.input->endTyping();
            return stoppedPartway(lost, typed, total);
        }
        typed += Text::length(chunk);
    }
    // Called once after the last chunk and not after each one, so a spare key remapped for one
    // chunk can stay in place for the next.
    platform.input->endTyping();
    return ActionOutcome::done(QStringLiteral("typed %1 chars").arg(total));
}

// Pointer -----------------------------------------------------------------------------------------------

void SystemActor::fly(QPointF to, bool waitForArrival)
{
    // Must be read before `setPoint` below overwrites it, since the travel time is worked out from
    // the old point to the new one.
    const std::optional<QPointF> previous = orb.point();
    if (cursor) {
        cursor->show();
        cursor->move(to.x(), to.y());
    }
    // Recorded even when there is no overlay cursor, so later flights still have a starting point.
    orb.setPoint(to);
    // Off the main thread the click waits for the orb to arrive, so the user sees where it lands first.
    if (waitForArrival && !Main::isMainThread())
        Pause::block(clock, OrbInput::travelTime(previous, to));
}

// Shared gate of the move, click and scroll actions; an empty result means the point can be used.
// The whole-number test has to come first, because the off-screen sentence writes the coordinates,
// and `ScreenPoint::written` would show 0 for a value such as NaN.
std::optional<ActionOutcome> SystemActor::unusablePoint(
    const QString& doing, const QString& preposition, double x, double y)
{
    if (!ScreenPoint::isWritable(x, y))
        return ActionOutcome::failed(
            QStringLiteral("I won't ") + doing + QStringLiteral(" there — that point isn't a real screen position"));
    // When the screen bounds are unknown, the point is let through and not refused.
    const std::optional<QRectF> screens = platform.windows->screenBounds();
    if (screens && !contains(*screens, QPointF(x, y)))
        return ActionOutcome::failed(QStringLiteral("I can't ") + doing + u' ' + preposition + QStringLiteral(" (")
            + ScreenPoint::written(x, y, QStringLiteral(", ")) + QStringLiteral(") — that point is off the screen"));
    return std::nullopt;
}

ActionOutcome SystemActor::moveCursor(double x, double y)
{
    if (auto stop = unusablePoint(QStringLiteral("move my cursor"), QStringLiteral("to"), x, y))
        return *stop;
    // Moves only the overlay cursor. No event is posted, so the user's own pointer stays where it
    // is, and the call does not wait for the flight to end.
    fly(QPointF(x, y), false);
    return ActionOutcome::done(
        QStringLiteral("moved Zorvik's cursor to (") + ScreenPoint::written(x, y, QStringLiteral(", ")) + u')');
}

ActionOutcome SystemActor::clickAt(double x, double y)
{
    if (auto stop = unusablePoint(QStringLiteral("click"), QStringLiteral("at"), x, y))
        return *stop;
    const QPointF point(x, y);
    fly(point, true);

    // Looked up after the flight, so the window list reflects the screen at the moment of the
    // click and not before the wait.
    const std::optional<qint32> owner = OrbInput::owner(point, onScreenWindows(), ownPid);
    if (owner) {
        // The owner is brought forward only if another application, or none, is in front. A point
        // without an owner skips this step, and the click still goes ahead.
        const auto front = platform.windows->frontmostApp();
        if (!front || front->pid != *owner)
            platform.windows->activate(*owner, point);
    }

    if (platform.accessibility) {
        // The accessibility press is tried first, and when it succeeds the user's pointer is not
        // touched. With no pressable element, or when the press reports failure, control falls
        // through to the real pointer click below.
        if (auto element = AXPress::pressableElement(*platform.accessibility, point, owner, ownPid, AXPress::press)) {
            // Taken before the press, because the report of what changed compares this state with
            // a second snapshot made right after it.
            const AXPress::Snapshot before = AXPress::snapshot(*element);
            if (AXPress::perform(*element, AXPress::press)) {
                const QString change = AXPress::changed(before, AXPress::snapshot(*element));
                const auto title = AXPress::title(*element);
                QString sentence = QStringLiteral("pressed the control");
                if (title)
                    sentence += QStringLiteral(" on '") + *title + u'\'';
                sentence += at(x, y) + QStringLiteral(" — ") + QStringLiteral("the app reported the press succeeded");
                if (!change.isEmpty())
                    sentence += QStringLiteral("; it changed: ") + change;
                return ActionOutcome::done(sentence);
            }
        }
    }
    // The move comes first so that the button goes down and up at the target and not where the
    // user's pointer happened to be.
    return deliver(point, QStringLiteral("clicked"),
        {{PointerEvent::Kind::move, point}, {PointerEvent::Kind::leftDown, point},
            {PointerEvent::Kind::leftUp, point}});
}

ActionOutcome SystemActor::scrollAt(double x, double y, const QString& direction, int amount)
{
    if (auto stop = unusablePoint(QStringLiteral("scroll"), QStringLiteral("at"), x, y))
        return *stop;
    const QPointF point(x, y);
    fly(point, true);
    // Turns the direction and amount into signed line counts; only the vertical part, `dy`, goes
    // into the wheel event, where positive means upward.
    const OrbInput::ScrollLines lines = OrbInput::scrollLines(direction, amount);
    return deliver(point, QStringLiteral("scrolled ") + direction,
        {{PointerEvent::Kind::move, point}, {PointerEvent::Kind::wheel, point, lines.dy}});
}

// Last stage of clicks and scrolls that go through the pointer: post the events, then put the
// user's pointer back. `verb` is worked into both the success and the failure sentences.
ActionOutcome SystemActor::deliver(QPointF point, const QString& verb, const std::vector<PointerEvent>& events)
{
    const QString where = at(point.x(), point.y());
    if (!platform.input->hasEventSource())
        return ActionOutcome::failed(QStringLiteral("could not ") + verb + where + QStringLiteral(" — no event ")
            + QStringLiteral("source, so nothing was sent"));
    const auto unsynthesizable = ActionOutcome::failed(QStringLiteral("could not ") + verb + where
        + QStringLiteral(" — the events ") + QStringLiteral("could not be synthesized, so nothing was sent"));
    if (events.empty())
        return unsynthesizable;
    // Read before posting, since the events themselves move the pointer away from where the user
    // left it.
    const QPointF before = platform.input->pointerPosition().value_or(QPointF());
    switch (platform.input->postPointer(events)) {
    case Post::sent:
        break;
    case Post::noEventSource:
        return ActionOutcome::failed(QStringLiteral("could not ") + verb + where + QStringLiteral(" — no event ")
            + QStringLiteral("source, so nothing was sent"));
    case Post::notSynthesizable:
        return unsynthesizable;
    }
    QString sentence = verb + where;
    // The events have already been delivered at this point, so a pointer that cannot be put back
    // adds a remark to the sentence but leaves the outcome a success.
    if (!restorePointer(before))
        sentence += QStringLiteral(" (I couldn't put your pointer back where it was — sorry)");
    return ActionOutcome::done(sentence);
}

// Success is judged by reading the position back, not by what `warpPointer` returns. There are up
// to eight attempts with a pause of 10 between them and none after the last, so at most seven
// pauses, 70 in all.
bool SystemActor::restorePointer(QPointF to)
{
    constexpr int attempts = 8;
    constexpr Clock::Duration apart {10};
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        platform.input->warpPointer(to);
        if (OrbInput::pointerReturned(to, platform.input->pointerPosition().value_or(QPointF())))
            return true;
        if (attempt < attempts)
            Pause::block(clock, apart);
    }
    return false;
}

std::vector<OrbInput::WindowRef> SystemActor::onScreenWindows()
{
    return platform.windows->onScreenWindows();
}

// Text into the focused field -----------------------------------------------------------------------------

std::shared_ptr<AccessibleElement> SystemActor::focusedElement()
{
    // Null covers several cases: no frontmost application, our own process in front, or no
    // accessibility tree. Callers treat them alike, as having no field to write to.
    const auto front = platform.windows->frontmostApp();
    if (!front || front->pid == ownPid || !platform.accessibility)
        return nullptr;
    return platform.accessibility->focusedElement(front->pid);
}

std::optional<QString> SystemActor::value(AccessibleElement& element)
{
    return element.attribute(QStringLiteral("AXValue"));
}

// Tries up to three ways in the order given by `TypingLadder::rungsFrom`: writing the value
// directly, pasting, then typing keys. The field's state is read first because the route depends
// on whether the value can be set and what it already holds. Inside the switch, `break` ends only
// the current rung, and the loop goes on to the next.
ActionOutcome SystemActor::insertTextIntoFocusedField(const QString& text)
{
    const auto front = platform.windows->frontmostApp();
    const std::shared_ptr<AccessibleElement> element = focusedElement();
    const QString app = front ? front->name : QString();
    const bool settable = element && element->isValueSettable();
    const std::optional<QString> existing = element ? value(*element) : std::nullopt;
    if (text.isEmpty())
        return ActionOutcome::failed(QStringLiteral("there is no text to type"));

    const TypingRoute route = TypingLadder::route(text, settable, existing, app, true);
    if (route.rung == TypingRung::refuse)
        return ActionOutcome::failed(route.why);
    for (TypingRung rung : TypingLadder::rungsFrom(route.rung)) {
        switch (rung) {
        case TypingRung::setValue: {
            if (!element)
                break;
            // A direct write posts no key events, so the focus has to be checked here explicitly.
            // A refusal ends the whole call, since the other rungs make the same check.
            if (auto stop = focusRefusal(QStringLiteral("nothing was written")))
                return *stop;
            if (!element->setValue(text))
                break;
            // An accepted write is not taken as proof; the value is read back. Both sides are
            // normalised first, because an application may return "é" as "e" plus a combining
            // accent, which is the same text in different code units. A missing or different value
            // moves on to the next rung.
            const auto readBack = value(*element);
            if (readBack
                && readBack->normalized(QString::NormalizationForm_C) == text.normalized(QString::NormalizationForm_C))
                return ActionOutcome::done(
                    QStringLiteral("wrote %1 chars straight into the focused field — ").arg(Text::length(text))
                    + route.why + QStringLiteral("; read back and it matches"));
            break;
        }
        case TypingRung::paste: {
            ActionOutcome pasted = pasteViaClipboard(text);
            // A refusal stands; it would only be repeated on the next rung.
            if (pasted.ok || pasted.needsConfirmation)
                return pasted;
            break;
        }
        case TypingRung::keys: {
            // The route is asked again with the field treated as not settable and its contents
            // unknown, to learn whether this text may go out as keys at all. The ladder's reason
            // is passed on if not.
            const TypingRoute keys = TypingLadder::route(text, false, std::nullopt, app, false);
            if (keys.rung == TypingRung::refuse)
                return ActionOutcome::failed(keys.why);
            return typeText(text);
        }
        case TypingRung::refuse:
            break;
        }
    }
    return ActionOutcome::failed(QStringLiteral("nothing could carry that text into the focused field"));
}

ActionOutcome SystemActor::pasteViaClipboard(const QString& text)
{
    // Nothing to paste into, or nothing that may be pasted into: leave the clipboard alone. The key press
    // looks again when it posts.
    if (auto stop = focusRefusal(QStringLiteral("nothing was pasted")))
        return *stop;
    // The contents are saved before the text is offered, because offering it replaces them.
    // Without a clipboard `saved` stays empty, and the test below then stops before it
    // dereferences the null pointer.
    Clipboard* clipboard = platform.clipboard.get();
    const std::optional<Clipboard::Contents> saved = clipboard ? clipboard->save() : std::nullopt;
    ActionOutcome outcome;
    if (!saved || !clipboard->offerText(text)) {
        outcome = ActionOutcome::failed(QStringLiteral("the clipboard would not take the text, so nothing was pasted"));
    } else {
        // Has to precede the key press, since the focused window may ask for the text as soon as
        // the key reaches it.
        clipboard->expectPaste();
        const Clock::TimePoint pressed = clock.now();
        outcome = pressKey(QStringLiteral("cmd+v"));
        if (outcome.ok) {
            const bool taken = clipboard->waitUntilTaken(pasteWait);
            // An application may read the clipboard more than once for one paste: it keeps the text a
            // moment longer, whoever asked first.
            const auto held = std::chrono::duration_cast<Clock::Duration>(clock.now() - pressed);
            // Restoring too early would let a second read by the application pick up the old
            // contents. If 100 have passed since `pressed`, the remaining 150 of the minimum 250
            // are waited out here.
            if (held < pasteMinimum)
                Pause::block(clock, pasteMinimum - held);
            outcome = taken ? ActionOutcome::done(
                          QStringLiteral("pasted %1 chars into the focused field. ").arg(Text::length(text)))
                            : ActionOutcome::failed(
                                QStringLiteral("the focused window never asked for the text, so nothing was pasted"));
        }
    }
    // Without saved contents the text was never offered, so there is nothing to put back.
    if (!saved)
        return outcome;
    // Runs after failures too, including a refused key press or an offer that did not succeed, so
    // every path that had saved contents tries to put them back.
    const Clipboard::Restore restore = clipboard->restore(*saved);
    const QString clause = clipboardClause(*saved, restore);
    // A success always tells what became of the clipboard. A failure mentions it only if something
    // was lost or replaced, so a complete restore adds nothing to the error.
    if (outcome.ok)
        outcome.detail += clause;
    else if (restore != Clipboard::Restore::restored || saved->unsaved > 0)
        outcome.detail += QStringLiteral(". ") + clause;
    return outcome;
}

// Seeing the screen ---------------------------------------------------------------------------------------

std::optional<QByteArray> SystemActor::captureScreen()
{
    if (!platform.screen)
        return std::nullopt;
    // The cursor is hidden and the veil laid before the capture, then both are undone in reverse
    // order. The image is held in `png` and not returned directly, so the screen is put back even
    // when the capture yields nothing.
    if (cursor)
        cursor->setHiddenForCapture(true);
    if (platform.veil)
        platform.veil->cover();
    std::optional<QByteArray> png = platform.screen->capturePng();
    if (platform.veil)
        platform.veil->lift();
    if (cursor)
        cursor->setHiddenForCapture(false);
    return png;
}

// Gives an empty string for every reason it cannot read: a limit of zero or less, no accessibility
// tree, no frontmost application, our own process in front, or no tree for that application.
QString SystemActor::readScreenText(int maxChars)
{
    if (maxChars <= 0 || !platform.accessibility)
        return {};
    const auto front = platform.windows->frontmostApp();
    if (!front || front->pid == ownPid)
        return {};
    const auto app = platform.accessibility->application(front->pid);
    if (!app)
        return {};
    QString collected;
    qsizetype count = 0;
    walk(*app, 0, collected, count, maxChars);
    // The walk appends whole texts and can overshoot the limit, so the final cut is made here.
    return Text::prefix(collected, maxChars);
}

// Visits the element before its children, so text is collected from the top of the tree down.
// `count` is shared by the whole recursion and includes the line feed after each text: with a cap
// of 10, a value of 8 characters brings it to 9, and one more element is still read.
void SystemActor::walk(AccessibleElement& element, int depth, QString& into, qsizetype& count, qsizetype cap)
{
    // The application itself is depth 0, so the deepest level read is 12. Together with the limit
    // on children per element, this bounds the walk in very large trees.
    constexpr int depthLimit = 13;
    constexpr int childLimit = 40;
    if (count >= cap || depth >= depthLimit)
        return;
    for (const QString& name : {QStringLiteral("AXValue"), QStringLiteral("AXTitle")}) {
        const auto text = element.attribute(name);
        if (text && !text->isEmpty()) {
            into += *text + u'\n';
            count += Text::length(*text) + 1;
        }
    }
    const auto children = element.children(childLimit);
    if (!children)
        return;
    for (const auto& child : *children) {
        if (child)
            walk(*child, depth + 1, into, count, cap);
    }
}
