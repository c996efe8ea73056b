// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/BrainLocation.h"

#include <array>

namespace {

// Turns a location into text: source names, the user-facing problem and a log line. This table
// pairs each source with its name and is searched both ways, by value and by text, so the two
// conversions cannot disagree. A new source needs a row here.
constexpr std::array sources {
    std::pair {BrainLocation::Source::env, "env"},
    std::pair {BrainLocation::Source::bundle, "bundle"},
    std::pair {BrainLocation::Source::appSupport, "appSupport"},
    std::pair {BrainLocation::Source::devSource, "devSource"},
    std::pair {BrainLocation::Source::venv, "venv"},
    std::pair {BrainLocation::Source::system, "system"},
    std::pair {BrainLocation::Source::cwd, "cwd"},
};

} // namespace

QString BrainLocation::rawValue(Source source)
{
    for (const auto& [value, raw] : sources)
        if (value == source)
            return QLatin1String(raw);
    // Every source has a row, so only a value outside the enum gets here.
    return {};
}

std::optional<BrainLocation::Source> BrainLocation::sourceFromRawValue(const QString& raw)
{
    for (const auto& [value, text] : sources)
        if (raw == QLatin1String(text))
            return value;
    return std::nullopt;
}

std::optional<QString> BrainLocation::problem() const
{
    // Tested first because the single checks below would also match this case and name only one of
    // the two missing parts.
    if (!brainFound && !pythonRunnable)
        return QStringLiteral("Zorvik's brain isn't installed. Install it to ~/.local/share/Zorvik/brain and install "
                              "python3, or set HALVO_REPO and HALVO_PYTHON.");
    if (!brainFound)
        return QStringLiteral("Zorvik's brain files weren't found. Install them to ~/.local/share/Zorvik/brain, or "
                              "set HALVO_REPO.");
    if (!pythonRunnable)
        return QStringLiteral("Zorvik's Python engine isn't installed. Install python3, or set HALVO_PYTHON.");
    // Reached exactly when isReady() is true.
    return std::nullopt;
}

QString BrainLocation::launchDescription() const
{
    // Paths go in unquoted, so the line is for reading, not for pasting into a shell.
    return python + QStringLiteral(" -m app.bridge_server  (cwd: ") + repoRoot + QLatin1Char(')');
}
