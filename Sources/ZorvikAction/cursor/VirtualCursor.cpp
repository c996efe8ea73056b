// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/VirtualCursor.h"

// Empty defaults: a cursor that overrides only the pure virtual calls simply ignores these.
void VirtualCursor::point(double, double, const QString&, bool)
{
}

void VirtualCursor::setActivity(const QString&)
{
}

void VirtualCursor::clearPoints()
{
}

void VirtualCursor::setHiddenForCapture(bool)
{
}
