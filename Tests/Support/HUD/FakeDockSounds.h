// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/dock/DockSounds.h"

#include <QStringList>

// Records the cues the dock plays.
class FakeDockSounds final : public DockSounds {
public:
    QStringList played;

    void play(const QString& name) override { played.append(name); }
};
