// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/HotkeyDiagnosticsSink.h"

#include "ZorvikKit/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <mutex>

namespace {

// Stores each diagnostics record twice: as a snapshot that replaces the last one and as a line
// added to a log. write hands a copy to a serial queue, while writeNow works on the calling
// thread. Paths are worked out anew on each use, so a changed override also affects records still
// queued.
std::mutex overrideLock;
std::optional<QString> overrideFolder; // guarded by overrideLock

void writeWhole(const QString& path, const QByteArray& bytes)
{
    // QSaveFile replaces the target only on commit, so a failed or short write leaves the old file
    // as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

} // namespace

namespace HotkeyDiagnosticsSink {

SerialQueue& queue()
{
    // Never destroyed: its thread may still be busy while the process exits.
    static SerialQueue* serial = new SerialQueue(QStringLiteral("com.zorvik.hotkey.diagnostics"));
    return *serial;
}

void write(const HotkeyDiagnostics& record)
{
    queue().async([record] { writeNow(record); });
}

void writeNow(const HotkeyDiagnostics& record)
{
    QDir().mkpath(directory());
    writeWhole(snapshotPath(), record.jsonText().toUtf8());

    const QByteArray line = record.logLine().toUtf8() + '\n';
    QFile log(logPath());
    // ExistingOnly makes a missing log fail to open, and the other branch then creates it.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
        // Checked before appending, so the log can pass the limit by one line before it is
        // emptied.
        if (log.size() > logLimit)
            log.resize(0);
        log.write(line);
        log.close();
    } else {
        writeWhole(logPath(), line);
    }
}

QString directory()
{
    if (auto folder = directoryOverride())
        return *folder;
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Zorvik");
}

QString snapshotPath()
{
    return directory() + QStringLiteral("/hotkey.json");
}

QString logPath()
{
    return directory() + QStringLiteral("/hotkey.log");
}

std::optional<QString> directoryOverride()
{
    std::lock_guard guard(overrideLock);
    return overrideFolder;
}

void setDirectoryOverride(const std::optional<QString>& folder)
{
    std::lock_guard guard(overrideLock);
    overrideFolder = folder;
}

} // namespace HotkeyDiagnosticsSink
