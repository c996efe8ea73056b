// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QVariantMap>

// The application's information keys: "SUFeedURL" (the update feed's address), "CFBundleVersion" (the
// running build) and "CFBundleShortVersionString" (the running version), fixed when the build is
// configured (ZORVIK_FEED_URL, ZORVIK_BUILD_NUMBER and the project version).
struct BundleInfo {
    QVariantMap infoDictionary;

    // The running application's keys.
    static const BundleInfo& main();
};
