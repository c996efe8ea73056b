// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/CodeSeal.h"

// Builds for this desktop are not code-signed: there is no signing team and no signature to check.
class UnsignedCodeSeal final : public CodeSeal {
public:
    bool isSignedDistribution() const override;
    Verdict checkValidity(const QString& bundlePath) const override;
};
