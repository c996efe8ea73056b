// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikLaunch/GateAction.h"

// Keeps voice input, nudges and observation held while the brain's first-run onboarding is under way. The
// coordinator reports launch, the brain's first-run answers and the onboarding screen closing, and performs
// the GateAction it gets back; the gate itself performs nothing.
struct FirstRunGate {
    enum class Stage {
        waiting, // onboarding state not yet known from the brain
        held, // the brain reported a first run: input is held
        open, // normal operation
    };

    // Unfinished closes of the onboarding screen that reopen it; the next one opens the gate instead.
    static constexpr int reopenLimit = 2;

    Stage stage = Stage::waiting;
    int unfinishedCloses = 0; // never reset

    explicit FirstRunGate(bool onboarded)
        : stage(onboarded ? Stage::open : Stage::waiting)
    {
    }

    GateAction launch() const;
    GateAction brainAnswered(bool firstRun);
    GateAction onboardingClosed(bool firstRun);

    bool holdsInput() const { return stage != Stage::open; }
    // Onboarding's own tutorial turns pass the hold.
    bool allowsTurn(bool fromTutorial) const { return stage == Stage::open || fromTutorial; }

    bool operator==(const FirstRunGate&) const = default;

private:
    // The first run is over: open, greeting only when leaving the hold.
    GateAction firstRunOver();
};
