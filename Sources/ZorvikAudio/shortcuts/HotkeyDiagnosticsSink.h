// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/HotkeyDiagnostics.h"

#include <QString>

#include <optional>

class SerialQueue;

// Keeps the latest hotkey diagnostics snapshot in hotkey.json and a one-line summary of every snapshot in
// hotkey.log, both in the application's data folder (~/.local/share/Zorvik). Best effort: every file error
// is ignored without a word, and the next snapshot simply tries again.
namespace HotkeyDiagnosticsSink {

// The log is emptied (not rotated) once it has grown past this many bytes.
constexpr qint64 logLimit = 524288;

// Queues the record for writing and returns at once; callable from any thread, also under a lock.
void write(const HotkeyDiagnostics& record);
// Writes both files on the calling thread.
void writeNow(const HotkeyDiagnostics& record);
// The serial queue "com.zorvik.hotkey.diagnostics" that carries every write.
SerialQueue& queue();

QString directory();
QString snapshotPath();
QString logPath();

// When set, both files go directly into this folder.
std::optional<QString> directoryOverride();
void setDirectoryOverride(const std::optional<QString>& folder);

} // namespace HotkeyDiagnosticsSink
