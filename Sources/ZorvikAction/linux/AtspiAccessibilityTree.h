// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/AccessibilityTree.h"
#include "ZorvikPlatform/linux/AtspiSession.h"

#include <chrono>
#include <memory>

// The other applications' AT-SPI trees. Each question (and the elements it hands out) gets a time budget, so
// an application that stops answering costs at most that long; our own process is never asked anything.
class AtspiAccessibilityTree final : public AccessibilityTree {
public:
    static constexpr std::chrono::milliseconds budget {3000};
    // Elements examined while looking for the focused one.
    static constexpr int focusSearchLimit = 4000;

    explicit AtspiAccessibilityTree(std::shared_ptr<AtspiSession> session);

    std::shared_ptr<AccessibleElement> elementAt(QPointF point, qint32 ownerPid) override;
    std::shared_ptr<AccessibleElement> application(qint32 pid) override;
    std::shared_ptr<AccessibleElement> focusedElement(qint32 pid) override;

private:
    using Deadline = std::chrono::steady_clock::time_point;
    using Question = std::function<AtspiAccessible*(AtspiAccessible* application, Deadline deadline)>;
    // Finds the application of `pid` on the session's thread, asks `question` of it and wraps the answer.
    std::shared_ptr<AccessibleElement> find(qint32 pid, Question question);

    std::shared_ptr<AtspiSession> session;
    qint32 ownPid;
};
