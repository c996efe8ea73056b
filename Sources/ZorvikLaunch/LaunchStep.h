// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QList>
#include <QString>

// One thing the coordinator can arm at launch.
enum class LaunchStep { pushToTalk, wakeWord, nudges, observation };

QString rawValue(LaunchStep step);
// Every step, in declaration order.
const QList<LaunchStep>& allLaunchSteps();
