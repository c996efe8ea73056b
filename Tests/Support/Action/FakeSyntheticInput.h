// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/SyntheticInput.h"

#include <QStringList>

#include <functional>
#include <mutex>

// Records the events it is asked to post instead of posting them: "key 17 0x120000", "type héllo",
// "endTyping", "move 10 20", "down 10 20", "up 10 20", "wheel 10 20 -3", "warp 1 2", "release modifiers".
class FakeSyntheticInput final : public SyntheticInput {
public:
    bool eventSource = true;
    Post keyResult = Post::sent;
    Post pointerResult = Post::sent;
    // Chunks typed before typing starts answering noEventSource; negative: never.
    int typeChunksBeforeLoss = -1;
    // Called with each chunk before it is recorded, for example to move the focus mid-typing.
    std::function<void(QStringView)> onType;
    // Warps that leave the pointer where it is before warps start to work.
    int ignoredWarps = 0;
    // Answers of modifiersHeld() that say "held" before it says "let go"; negative: held for ever.
    int heldModifierChecks = 0;

    QPointF pointer;

    QStringList events() const;
    int modifierChecks() const;

    bool hasEventSource() override;
    Post pressKey(quint16 keyCode, quint64 flags) override;
    Post typeText(QStringView text) override;
    void endTyping() override;
    Post postPointer(const std::vector<PointerEvent>& events) override;
    std::optional<QPointF> pointerPosition() override;
    bool warpPointer(QPointF to) override;
    bool modifiersHeld() override;
    void releaseModifiers() override;

private:
    void record(const QString& event);

    mutable std::mutex lock;
    QStringList recorded;
    int typedChunks = 0;
    int checks = 0;
};
