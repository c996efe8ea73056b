// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/AccessibleElement.h"

#include <QPointF>

#include <memory>

// The accessibility trees of the other applications on the desktop. Our own process is never asked
// anything (a request into ourselves from a blocked main thread would wait on itself), and requests to an
// application that does not answer give up after a short time.
class AccessibilityTree {
public:
    virtual ~AccessibilityTree() = default;

    // The deepest element under the point among the windows of process `ownerPid`.
    virtual std::shared_ptr<AccessibleElement> elementAt(QPointF point, qint32 ownerPid) = 0;
    // The application element of a process.
    virtual std::shared_ptr<AccessibleElement> application(qint32 pid) = 0;
    // The element with keyboard focus inside a process's windows.
    virtual std::shared_ptr<AccessibleElement> focusedElement(qint32 pid) = 0;
};
