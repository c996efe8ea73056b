// SPDX-License-Identifier: Apache-2.0

#include "FakeSyntheticInput.h"

namespace {

// Turns synthetic input requests into lines of text in one list, so that a test can check what was
// posted and in what order, while public fields choose the answers. A key, typing or pointer
// request that is refused leaves no line. The list, the counters and the pointer position are
// guarded by one mutex. record() takes that mutex itself and it is not recursive, so a method must
// not hold it while calling record().
QString point(QPointF at)
{
    return QStringLiteral("%1 %2").arg(at.x()).arg(at.y());
}

} // namespace

QStringList FakeSyntheticInput::events() const
{
    std::lock_guard guard(lock);
    return recorded;
}

int FakeSyntheticInput::modifierChecks() const
{
    std::lock_guard guard(lock);
    return checks;
}

void FakeSyntheticInput::record(const QString& event)
{
    std::lock_guard guard(lock);
    recorded.append(event);
}

bool FakeSyntheticInput::hasEventSource()
{
    return eventSource;
}

SyntheticInput::Post FakeSyntheticInput::pressKey(quint16 keyCode, quint64 flags)
{
    if (keyResult == Post::sent)
        record(QStringLiteral("key %1 0x%2").arg(keyCode).arg(flags, 0, 16));
    return keyResult;
}

SyntheticInput::Post FakeSyntheticInput::typeText(QStringView text)
{
    // Runs with the mutex free, so the callback may call events() or pointerPosition(). It also
    // sees a chunk that is then refused below.
    if (onType)
        onType(text);
    {
        std::lock_guard guard(lock);
        // With typeChunksBeforeLoss at 2, the chunks arriving at counts 0 and 1 pass and the third
        // is refused. A refusal does not raise the count, so later chunks are refused too; 0
        // refuses the very first.
        if (typeChunksBeforeLoss >= 0 && typedChunks >= typeChunksBeforeLoss)
            return Post::noEventSource;
        ++typedChunks;
    }
    record(QStringLiteral("type ") + text.toString());
    return Post::sent;
}

void FakeSyntheticInput::endTyping()
{
    record(QStringLiteral("endTyping"));
}

SyntheticInput::Post FakeSyntheticInput::postPointer(const std::vector<PointerEvent>& events)
{
    if (pointerResult != Post::sent)
        return pointerResult;
    for (const PointerEvent& event : events) {
        switch (event.kind) {
        case PointerEvent::Kind::move:
            record(QStringLiteral("move ") + point(event.at));
            break;
        case PointerEvent::Kind::leftDown:
            record(QStringLiteral("down ") + point(event.at));
            break;
        case PointerEvent::Kind::leftUp:
            record(QStringLiteral("up ") + point(event.at));
            break;
        case PointerEvent::Kind::wheel:
            record(QStringLiteral("wheel ") + point(event.at) + QStringLiteral(" %1").arg(event.lines));
            break;
        }
        // Locked only after the switch has recorded, and released at the end of each round so that
        // the next record() can lock again. Every kind of event moves the pointer, the wheel
        // included.
        std::lock_guard guard(lock);
        pointer = event.at;
    }
    return Post::sent;
}

std::optional<QPointF> FakeSyntheticInput::pointerPosition()
{
    std::lock_guard guard(lock);
    return pointer;
}

bool FakeSyntheticInput::warpPointer(QPointF to)
{
    record(QStringLiteral("warp ") + point(to));
    std::lock_guard guard(lock);
    // An ignored warp is still recorded and still answers true, so a caller can notice it only by
    // asking pointerPosition().
    if (ignoredWarps > 0) {
        --ignoredWarps;
        return true;
    }
    pointer = to;
    return true;
}

bool FakeSyntheticInput::modifiersHeld()
{
    std::lock_guard guard(lock);
    ++checks;
    if (heldModifierChecks == 0)
        return false;
    // A start value of 2 answers held, held, then let go. A negative value is not counted down, so
    // it stays held until releaseModifiers() sets it to 0.
    if (heldModifierChecks > 0)
        --heldModifierChecks;
    return true;
}

void FakeSyntheticInput::releaseModifiers()
{
    record(QStringLiteral("release modifiers"));
    std::lock_guard guard(lock);
    heldModifierChecks = 0;
}
