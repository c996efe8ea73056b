// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QProcessEnvironment>

// Which heads-up display the coordinator builds, from the process environment. Each switch is on unless its
// variable, trimmed and lower-cased, reads "0", "off", "no" or "false".
namespace HUDChoice {

// HALVO_NATIVE_HUD: the native panel (on) or the brain's web HUD (off).
bool isNative(const QProcessEnvironment& env);
// HALVO_NOTCH_DASHBOARD: whether the notch dashboard is built and presented at launch.
bool wantsNotchDashboard(const QProcessEnvironment& env);

} // namespace HUDChoice
