// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/linux/UnsignedCodeSeal.h"

// Gives fixed answers: never a signed distribution, and `unsignedBuild` whatever the path.
bool UnsignedCodeSeal::isSignedDistribution() const
{
    return false;
}

CodeSeal::Verdict UnsignedCodeSeal::checkValidity(const QString&) const
{
    return Verdict::unsignedBuild;
}
