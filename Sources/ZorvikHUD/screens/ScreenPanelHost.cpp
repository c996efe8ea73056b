#include "ZorvikHUD/screens/ScreenPanelHost.h"

ScreenPanelHost::ScreenPanelHost()
    : self(this, [](ScreenPanelHost*) {})
{
}

ScreenPanelHost::~ScreenPanelHost() = default;
