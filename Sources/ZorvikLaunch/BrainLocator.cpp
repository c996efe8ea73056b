// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/BrainLocator.h"

#include <QDir>
#include <QList>

namespace BrainLocator {
namespace {

using Source = BrainLocation::Source;

// Picks the brain folder first and the interpreter second, each from a list of candidates tried in
// order of preference. The folder must be settled first because it supplies the .venv path in the
// interpreter list. Each candidate carries its source, so the result can say where its path came
// from. When none passes, a path is still filled in and its flag stays false.
struct Candidate {
    Source source;
    QString path;
};

// `folder` joined with `name` by exactly one separator.
QString inside(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// A non-empty override from the environment, made absolute against the current directory.
std::optional<QString> overridePath(const Facts& facts, const QString& name)
{
    const QString value = facts.env.value(name);
    if (value.isEmpty())
        return std::nullopt;
    // filePath() leaves an absolute value as it is; with a current directory of /home/u, "brain"
    // becomes "/home/u/brain".
    return QDir(facts.currentDirectory).filePath(value);
}

} // namespace

BrainLocation locate(const Facts& facts)
{
    std::optional<QString> bundleBrain;
    std::optional<QString> bundlePython;
    if (facts.bundleResourceFolder) {
        bundleBrain = inside(*facts.bundleResourceFolder, QStringLiteral("brain"));
        bundlePython = inside(*facts.bundleResourceFolder, QStringLiteral("python/bin/python3"));
    }
    // The marker or executable test runs only when there is a resource folder; without one both
    // flags are false.
    const bool bundleHasBrain = bundleBrain && facts.fileExists(inside(*bundleBrain, brainMarker()));
    const bool bundlePythonRuns = bundlePython && facts.isExecutable(*bundlePython);
    // A signed build, or one that carries a usable brain or interpreter of its own, never even reads the
    // overrides: they exist to point development builds at a checkout.
    const bool overridesAllowed = !facts.isSignedDistribution && !bundleHasBrain && !bundlePythonRuns;

    // The order of the appends is the order of preference. A place is listed even if its marker is
    // missing, since the search below does the testing.
    QList<Candidate> folders;
    if (overridesAllowed)
        if (auto repo = overridePath(facts, QStringLiteral("HALVO_REPO")))
            folders.append({Source::env, *repo});
    if (bundleBrain)
        folders.append({Source::bundle, *bundleBrain});
    if (facts.appSupportFolder)
        folders.append({Source::appSupport, inside(*facts.appSupportFolder, QStringLiteral("brain"))});
    if (facts.devSourceRoot)
        folders.append({Source::devSource, *facts.devSourceRoot});

    BrainLocation location;
    if (folders.isEmpty()) {
        location.repoRoot = facts.currentDirectory;
        location.repoSource = Source::cwd;
        location.brainFound = facts.fileExists(inside(facts.currentDirectory, brainMarker()));
    } else {
        // The first candidate stands in if none holds the marker. With an override /a that lacks
        // it and a later folder /b that has it, /b wins with its own source; if /b lacks it too,
        // repoRoot is /a and brainFound stays false.
        const Candidate* chosen = &folders.first();
        for (const Candidate& candidate : folders) {
            if (facts.fileExists(inside(candidate.path, brainMarker()))) {
                chosen = &candidate;
                location.brainFound = true;
                break;
            }
        }
        location.repoRoot = chosen->path;
        location.repoSource = chosen->source;
    }

    // Follows the folder chosen above, whether or not the marker was found there.
    const QString venvPython = inside(location.repoRoot, QStringLiteral(".venv/bin/python"));
    QList<Candidate> interpreters;
    if (overridesAllowed)
        if (auto python = overridePath(facts, QStringLiteral("HALVO_PYTHON")))
            interpreters.append({Source::env, *python});
    if (bundlePython)
        interpreters.append({Source::bundle, *bundlePython});
    // Ahead of the app support and system interpreters, so a brain folder with its own environment
    // runs in it unless an override or a bundled interpreter is executable.
    interpreters.append({Source::venv, venvPython});
    if (facts.appSupportFolder)
        interpreters.append(
            {Source::appSupport, inside(*facts.appSupportFolder, QStringLiteral("python/bin/python3"))});
    for (const QString& system : facts.systemPythonCandidates)
        interpreters.append({Source::system, system});

    // These values remain if nothing below is executable: python then names the .venv path while
    // pythonRunnable stays false.
    location.python = venvPython;
    location.pythonSource = Source::venv;
    for (const Candidate& candidate : interpreters) {
        if (facts.isExecutable(candidate.path)) {
            location.python = candidate.path;
            location.pythonSource = candidate.source;
            location.pythonRunnable = true;
            break;
        }
    }
    return location;
}

} // namespace BrainLocator
