// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringList>

// The system's log lines. Each line carries its own bracketed tag ("[ZorvikAudio] …", "[ZorvikApp][lane] …").
// Lines go to standard error unless a Capture is active; the "[hud]" launch notices go to standard output.
namespace Log {

void write(const QString& line);
void writeToStandardOutput(const QString& line);

// Replaces control characters (newlines, escapes, …) with visible escapes, so that text from outside cannot
// forge or split log lines.
QString escaped(const QString& text);

// While alive, collects every line written (from any thread) instead of printing it. Captures nest; the
// newest one receives the lines.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    QStringList lines() const;
    // Lines that start with `prefix`.
    QStringList linesStartingWith(const QString& prefix) const;
    bool contains(const QString& line) const;
    void clear();

private:
    friend void write(const QString& line);
    friend void writeToStandardOutput(const QString& line);
    QStringList collected; // guarded by the log's lock
};

} // namespace Log
