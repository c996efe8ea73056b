// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "FakeElement.h"
#include "ZorvikAction/AccessibilityTree.h"

#include <QHash>
#include <QStringList>

// Answers hit tests with one chosen element and looks applications and focused elements up by process.
class FakeAccessibilityTree final : public AccessibilityTree {
public:
    std::shared_ptr<FakeElement> hit;
    QHash<qint32, std::shared_ptr<FakeElement>> applications;
    QHash<qint32, std::shared_ptr<FakeElement>> focused;

    QStringList queries() const { return asked; }

    std::shared_ptr<AccessibleElement> elementAt(QPointF point, qint32 ownerPid) override;
    std::shared_ptr<AccessibleElement> application(qint32 pid) override;
    std::shared_ptr<AccessibleElement> focusedElement(qint32 pid) override;

private:
    QStringList asked;
};
