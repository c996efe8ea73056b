// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/linux/ProcFs.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Turns the text entries of a process into typed facts. ProcFs::read first checks that the process
// directory exists, then loads stat, status and cmdline in turn and stops at the first failure,
// naming the path and the reason; parentOf needs stat alone. Only a missing directory gives the
// status gone, so a process that ends between two of the reads shows up as unreadable.
struct FileText {
    std::optional<QByteArray> bytes;
    QString error;
};

FileText readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    // Entries under /proc report a size of zero; read to the end instead.
    QByteArray bytes = file.readAll();
    // Reading can fail after a successful open, for instance when the process ends in between;
    // partial bytes are then dropped.
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    return {std::move(bytes), {}};
}

struct Stat {
    qint32 parentPid;
    quint64 startTime;
};

// "pid (comm) state ppid … starttime …": the command name may hold blanks and parentheses, so the fields
// are counted from the last closing parenthesis.
std::optional<Stat> parseStat(const QByteArray& text)
{
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // The first field behind the parenthesis is field 3 of the line, so field n sits at index n -
    // 3. In "7 (a) b) S 5 …" the cut leaves "S 5 …", and index 1 gives parent 5. simplified()
    // removes the leading blank, which would otherwise shift every index by one.
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    constexpr qsizetype parentField = 1; // field 4 of the line
    constexpr qsizetype startField = 19; // field 22 of the line
    if (fields.size() <= startField)
        return std::nullopt;
    bool parentOk = false;
    bool startOk = false;
    const qint32 parent = fields.at(parentField).toInt(&parentOk);
    const quint64 start = fields.at(startField).toULongLong(&startOk);
    if (!parentOk || !startOk)
        return std::nullopt;
    return Stat {parent, start};
}

// The real and effective ids of the "Uid:" line.
std::optional<std::pair<uint, uint>> parseUids(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // simplified() turns the tabs between the ids into single blanks: "Uid:\t1000\t0\t0\t0"
        // gives real id 1000 and effective id 0.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        if (ids.size() < 2)
            return std::nullopt;
        bool realOk = false;
        bool effectiveOk = false;
        const uint real = ids.at(0).toUInt(&realOk);
        const uint effective = ids.at(1).toUInt(&effectiveOk);
        if (!realOk || !effectiveOk)
            return std::nullopt;
        return std::pair {real, effective};
    }
    return std::nullopt;
}

// "python3\0-m\0x\0" splits into three arguments and an empty piece, which is dropped. An empty
// entry splits into one empty piece and so gives an empty list. Just one piece is removed, so a
// genuine empty last argument survives.
QStringList parseArguments(const QByteArray& cmdline)
{
    QStringList arguments;
    for (const QByteArray& piece : cmdline.split('\0'))
        arguments.append(QString::fromLocal8Bit(piece));
    // The command line ends with a NUL, which leaves one empty piece behind.
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

} // namespace

ProcFs::ProcFs(QString root)
    : rootPath(std::move(root))
{
}

QString ProcFs::entry(qint32 pid, const char* name) const
{
    return QStringLiteral("%1/%2/%3").arg(rootPath).arg(pid).arg(QLatin1String(name));
}

ProcFs::Reading ProcFs::read(qint32 pid) const
{
    if (pid <= 0)
        return {Reading::Status::unreadable, std::nullopt, QStringLiteral("%1 is not a process id").arg(pid)};
    // A default Reading has the status gone.
    if (!QFileInfo::exists(QStringLiteral("%1/%2").arg(rootPath).arg(pid)))
        return {};

    const auto unreadable = [](const QString& path, const QString& why) {
        return Reading {Reading::Status::unreadable, std::nullopt, path + QStringLiteral(": ") + why};
    };
    ProcessInfo info;
    info.pid = pid;

    // The three entries are read one after another, not as a snapshot. A caller that needs them to
    // describe one process must check its identity afterwards, as the survey in PortEviction does
    // with its handle.
    const QString statPath = entry(pid, "stat");
    const FileText stat = readWhole(statPath);
    if (!stat.bytes)
        return unreadable(statPath, stat.error);
    const auto parsedStat = parseStat(*stat.bytes);
    if (!parsedStat)
        return unreadable(statPath, QStringLiteral("unexpected contents"));
    info.parentPid = parsedStat->parentPid;
    info.startTime = parsedStat->startTime;

    const QString statusPath = entry(pid, "status");
    const FileText status = readWhole(statusPath);
    if (!status.bytes)
        return unreadable(statusPath, status.error);
    const auto uids = parseUids(*status.bytes);
    if (!uids)
        return unreadable(statusPath, QStringLiteral("no user ids"));
    info.realUid = uids->first;
    info.effectiveUid = uids->second;

    const QString cmdlinePath = entry(pid, "cmdline");
    const FileText cmdline = readWhole(cmdlinePath);
    if (!cmdline.bytes)
        return unreadable(cmdlinePath, cmdline.error);
    // An empty command line is still a successful reading; PortEviction::judge then finds no brain
    // module in it and calls the process foreign.
    info.arguments = parseArguments(*cmdline.bytes);

    return {Reading::Status::read, std::move(info), {}};
}

// Reads stat alone, since the ancestry walk in PortOwnership calls this at each step and needs
// neither ids nor arguments.
std::optional<qint32> ProcFs::parentOf(qint32 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const FileText stat = readWhole(entry(pid, "stat"));
    if (!stat.bytes)
        return std::nullopt;
    const auto parsed = parseStat(*stat.bytes);
    if (!parsed)
        return std::nullopt;
    return parsed->parentPid;
}
