// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/FirstRunGate.h"

// Moves the gate between its stages and answers each report with the action to take. Both reports
// lead to firstRunOver() once the first run is done.
GateAction FirstRunGate::launch() const
{
    // Nudges and observation wait until the brain is healthy; the coordinator arms those itself.
    if (stage == Stage::open)
        return GateAction::arm({LaunchStep::pushToTalk, LaunchStep::wakeWord}, false);
    return GateAction::hold();
}

GateAction FirstRunGate::brainAnswered(bool firstRun)
{
    if (!firstRun)
        return firstRunOver();
    if (stage == Stage::held)
        return GateAction::unchanged();
    // Also reached from the open stage, so a later first-run answer holds input again.
    stage = Stage::held;
    return GateAction::hold();
}

GateAction FirstRunGate::onboardingClosed(bool firstRun)
{
    if (!firstRun)
        return firstRunOver();
    ++unfinishedCloses;
    // With a limit of 2, closes 1 and 2 reopen the screen and close 3 opens the gate.
    if (unfinishedCloses <= reopenLimit)
        return GateAction::reopen();
    stage = Stage::open;
    return GateAction::arm(allLaunchSteps(), false);
}

GateAction FirstRunGate::firstRunOver()
{
    // The earlier stage picks the action, so a repeated report finds the gate open and arms
    // nothing again.
    const Stage before = std::exchange(stage, Stage::open);
    switch (before) {
    case Stage::waiting:
        return GateAction::arm(allLaunchSteps(), false);
    case Stage::held:
        return GateAction::arm(allLaunchSteps(), true);
    case Stage::open:
        break;
    }
    return GateAction::unchanged();
}
