// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/linux/X11ActionPlatform.h"

#include "ZorvikAction/linux/AtspiAccessibilityTree.h"
#include "ZorvikAction/linux/X11Clipboard.h"
#include "ZorvikAction/linux/X11ScreenCapture.h"
#include "ZorvikAction/linux/X11SyntheticInput.h"
#include "ZorvikAction/linux/X11WindowSystem.h"

namespace X11ActionPlatform {

// Puts one newly made object into each slot of the platform. `clock` goes to the synthetic input
// alone. Without a session the accessibility slot is left as the platform's own constructor made
// it, while the other four parts are filled in all the same.
SystemActor::Platform create(std::shared_ptr<AtspiSession> accessibility, Clock& clock)
{
    SystemActor::Platform platform;
    platform.input = std::make_shared<X11SyntheticInput>(clock);
    platform.windows = std::make_shared<X11WindowSystem>();
    platform.clipboard = std::make_shared<X11Clipboard>();
    platform.screen = std::make_shared<X11ScreenCapture>();
    if (accessibility)
        platform.accessibility = std::make_shared<AtspiAccessibilityTree>(std::move(accessibility));
    return platform;
}

} // namespace X11ActionPlatform
