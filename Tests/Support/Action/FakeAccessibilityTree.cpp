// SPDX-License-Identifier: Apache-2.0

#include "FakeAccessibilityTree.h"

// Logs each query with its arguments, then answers from what the test set up: the same hit for
// whatever point, and null for a process that has no entry.
std::shared_ptr<AccessibleElement> FakeAccessibilityTree::elementAt(QPointF point, qint32 ownerPid)
{
    asked.append(QStringLiteral("elementAt %1 %2 of %3").arg(point.x()).arg(point.y()).arg(ownerPid));
    return hit;
}

std::shared_ptr<AccessibleElement> FakeAccessibilityTree::application(qint32 pid)
{
    asked.append(QStringLiteral("application %1").arg(pid));
    return applications.value(pid);
}

std::shared_ptr<AccessibleElement> FakeAccessibilityTree::focusedElement(qint32 pid)
{
    asked.append(QStringLiteral("focusedElement %1").arg(pid));
    return focused.value(pid);
}
