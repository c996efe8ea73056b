// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// Which processes listen on a TCP port, as the system's listing tool (lsof) reports them.
namespace PortListeners {

// Where Debian installs the tool.
inline QString lsofPath()
{
    return QStringLiteral("/usr/bin/lsof");
}

struct Answer {
    enum class Kind { pids, unknown };

    static Answer listing(QList<qint32> pids) { return {Kind::pids, std::move(pids), {}}; }
    static Answer unknown(QString reason) { return {Kind::unknown, {}, std::move(reason)}; }

    Kind kind = Kind::pids;
    QList<qint32> pids; // in the order the tool printed them; possibly empty
    QString reason; // why the listing failed (unknown only)

    bool operator==(const Answer&) const = default;
};

// How long a listing may take before it is abandoned: the tool can stall on unreachable network mounts.
inline constexpr std::chrono::milliseconds toolLimit {10'000};

// Runs the tool at `tool` (directly, never through a shell) for the listeners of `port` and waits for it, at
// most `limit`: call it off the main thread.
Answer on(int port, const QString& tool, std::chrono::milliseconds limit = toolLimit);

// The process identifiers in the tool's terse output: one per line, blanks and tabs around them ignored,
// anything else skipped.
QList<qint32> parse(const QByteArray& output);

} // namespace PortListeners
