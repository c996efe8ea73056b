// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <optional>

// Where the brain folder and its interpreter were found, from which source, and whether each is usable.
// Decided once at launch by BrainLocator and kept by the brain's supervisor.
struct BrainLocation {
    enum class Source { env, bundle, appSupport, devSource, venv, system, cwd };

    // The text the supervisor's diagnostic lines print ("env", "bundle", "appSupport", …).
    static QString rawValue(Source source);
    static std::optional<Source> sourceFromRawValue(const QString& raw);

    QString repoRoot; // the brain folder, and the brain process's working directory
    QString python; // the interpreter to run
    Source repoSource = Source::cwd;
    Source pythonSource = Source::venv;
    bool brainFound = false; // repoRoot holds app/bridge_server.py
    bool pythonRunnable = false; // python passed the executable test

    bool isReady() const { return brainFound && pythonRunnable; }
    // The user-facing reason the brain cannot run; nothing when it can.
    std::optional<QString> problem() const;
    // One line for logs: the interpreter, the module and the working directory.
    QString launchDescription() const;

    bool operator==(const BrainLocation&) const = default;
};
