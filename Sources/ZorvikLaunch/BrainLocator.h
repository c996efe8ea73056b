// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikLaunch/BrainLocation.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Decides which folder holds the brain's Python sources and which interpreter runs them. A pure decision:
// every fact about the file system and the environment comes in through `Facts`, so it runs without the disk.
namespace BrainLocator {

// The file whose presence makes a folder a brain folder; also the module the brain is started from.
inline QString brainMarker()
{
    return QStringLiteral("app/bridge_server.py");
}

struct Facts {
    QProcessEnvironment env;
    // The application's bundled resources (holding "brain" and "python/bin/python3"), when it has any.
    std::optional<QString> bundleResourceFolder;
    // The user's data folder for Zorvik (holding the same two names), when the system names one.
    std::optional<QString> appSupportFolder;
    // The development checkout's brain folder.
    std::optional<QString> devSourceRoot;
    QStringList systemPythonCandidates;
    bool isSignedDistribution = true;
    // Existence of a file or folder at a path.
    std::function<bool(const QString&)> fileExists;
    // Whether a path is an executable file.
    std::function<bool(const QString&)> isExecutable;
    // Where relative overrides are resolved, and the brain folder of last resort.
    QString currentDirectory;
};

BrainLocation locate(const Facts& facts);

} // namespace BrainLocator
