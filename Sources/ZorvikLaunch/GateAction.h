// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikLaunch/LaunchStep.h"

#include <QList>
#include <QString>

// The first-run gate's verdict: arm these steps (greeting the user only on the way out of the onboarding
// hold), do nothing, hold input for onboarding, or open the onboarding screen again.
struct GateAction {
    enum class Kind { arm, unchanged, hold, reopen };

    Kind kind = Kind::unchanged;
    QList<LaunchStep> steps {}; // only for arm
    bool greet = false; // only for arm

    static GateAction arm(QList<LaunchStep> steps, bool greet) { return {Kind::arm, std::move(steps), greet}; }
    static GateAction unchanged() { return {Kind::unchanged, {}, false}; }
    static GateAction hold() { return {Kind::hold, {}, false}; }
    static GateAction reopen() { return {Kind::reopen, {}, false}; }

    bool operator==(const GateAction&) const = default;
};
