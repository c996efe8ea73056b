// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/DesktopSession.h"

#include <QProcessEnvironment>

// Finds out what this login session offers: Wayland from the environment, the X server's RECORD and XTest
// extensions from the server (one round trip each), and the accessibility bus's "IsEnabled" from the session
// bus. Meant for launch: it waits at most a moment for each answer.
namespace DesktopSessionProbe {

DesktopSession probe(const QProcessEnvironment& env);

} // namespace DesktopSessionProbe
