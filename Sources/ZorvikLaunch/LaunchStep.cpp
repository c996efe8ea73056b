// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/LaunchStep.h"

// Gives launch steps their text names and supplies the shared list of steps to arm.
QString rawValue(LaunchStep step)
{
    switch (step) {
    case LaunchStep::pushToTalk:
        return QStringLiteral("pushToTalk");
    case LaunchStep::wakeWord:
        return QStringLiteral("wakeWord");
    case LaunchStep::nudges:
        return QStringLiteral("nudges");
    case LaunchStep::observation:
        return QStringLiteral("observation");
    }
    return {};
}

const QList<LaunchStep>& allLaunchSteps()
{
    // Built on first use and kept until the process ends, so the returned reference stays valid.
    // The gate arms the steps in this list.
    static const QList<LaunchStep> steps {
        LaunchStep::pushToTalk, LaunchStep::wakeWord, LaunchStep::nudges, LaunchStep::observation};
    return steps;
}
