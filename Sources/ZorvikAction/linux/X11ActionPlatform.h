// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/SystemActor.h"
#include "ZorvikPlatform/linux/AtspiSession.h"

#include <memory>

// The system actor's platform on an X11 desktop: XTest input, EWMH windows, the CLIPBOARD selection,
// in-process capture and AT-SPI. Each part opens its own connection to the display on first use, so
// creating it needs no running X server.
namespace X11ActionPlatform {

SystemActor::Platform create(std::shared_ptr<AtspiSession> accessibility, Clock& clock = Clock::system());

} // namespace X11ActionPlatform
