// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/ScreenPanelHost.h"

// Gives the panel a shared pointer to itself whose deleter does nothing, so releasing it does not
// delete the object.
ScreenPanelHost::ScreenPanelHost()
    : self(this, [](ScreenPanelHost*) {})
{
}

ScreenPanelHost::~ScreenPanelHost() = default;
