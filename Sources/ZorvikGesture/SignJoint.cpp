// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/SignJoint.h"

// Looks the name up in a table built on the first call, with the enumerator's value as the index.
// The table must therefore keep the enumerators' order, from wrist at 0 to littleTip at 20.
QString rawValue(SignJoint joint)
{
    static const std::array<QString, 21> names {QStringLiteral("wrist"), QStringLiteral("thumbCMC"),
        QStringLiteral("thumbMP"), QStringLiteral("thumbIP"), QStringLiteral("thumbTip"), QStringLiteral("indexMCP"),
        QStringLiteral("indexPIP"), QStringLiteral("indexDIP"), QStringLiteral("indexTip"), QStringLiteral("middleMCP"),
        QStringLiteral("middlePIP"), QStringLiteral("middleDIP"), QStringLiteral("middleTip"),
        QStringLiteral("ringMCP"), QStringLiteral("ringPIP"), QStringLiteral("ringDIP"), QStringLiteral("ringTip"),
        QStringLiteral("littleMCP"), QStringLiteral("littlePIP"), QStringLiteral("littleDIP"),
        QStringLiteral("littleTip")};
    // A value outside the table makes at throw std::out_of_range instead of reading past the end.
    return names.at(std::size_t(joint));
}
