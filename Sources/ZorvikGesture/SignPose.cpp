// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/SignPose.h"

// Maps each pose to the spelling of its enumerator by an explicit case, so reordering the poses
// leaves the text unchanged.
QString rawValue(SignPose pose)
{
    switch (pose) {
    case SignPose::fist:
        return QStringLiteral("fist");
    case SignPose::openPalm:
        return QStringLiteral("openPalm");
    case SignPose::point:
        return QStringLiteral("point");
    case SignPose::peace:
        return QStringLiteral("peace");
    case SignPose::thumbsUp:
        return QStringLiteral("thumbsUp");
    case SignPose::okSign:
        return QStringLiteral("okSign");
    }
    // A value outside the enumerators ends here and gives a null string.
    return {};
}
