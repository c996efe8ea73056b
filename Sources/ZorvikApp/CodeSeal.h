// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// The platform's code-signature checks of the application bundle.
class CodeSeal {
public:
    enum class Verdict {
        pass, // intact, and signed by the running application's own team when it has one
        fail, // modified, foreign or unreadable
        unsignedBuild, // this build carries no signature to check
    };

    virtual ~CodeSeal() = default;

    // Whether the running application is a signed distribution build. Any doubt counts as signed.
    virtual bool isSignedDistribution() const = 0;
    // Checks the bundle at `bundlePath`. May take long; called once, on a pool thread.
    virtual Verdict checkValidity(const QString& bundlePath) const = 0;
};
