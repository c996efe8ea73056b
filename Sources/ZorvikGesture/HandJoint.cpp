// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/HandJoint.h"

// Maps each joint to the spelling of its enumerator by an explicit case, so the text does not
// depend on the enumerators' order and a joint added to the enum needs a case of its own here.
QString rawValue(HandJoint joint)
{
    switch (joint) {
    case HandJoint::wrist:
        return QStringLiteral("wrist");
    case HandJoint::thumbTip:
        return QStringLiteral("thumbTip");
    case HandJoint::thumbIP:
        return QStringLiteral("thumbIP");
    case HandJoint::indexTip:
        return QStringLiteral("indexTip");
    case HandJoint::indexPIP:
        return QStringLiteral("indexPIP");
    case HandJoint::middleTip:
        return QStringLiteral("middleTip");
    case HandJoint::middlePIP:
        return QStringLiteral("middlePIP");
    case HandJoint::ringTip:
        return QStringLiteral("ringTip");
    case HandJoint::ringPIP:
        return QStringLiteral("ringPIP");
    case HandJoint::littleTip:
        return QStringLiteral("littleTip");
    case HandJoint::littlePIP:
        return QStringLiteral("littlePIP");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}
