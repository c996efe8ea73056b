// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/PortListeners.h"

#include <QProcess>

#include <limits>

namespace PortListeners {
namespace {

// Runs the listing tool for one port and turns its printed lines into pids. The function on starts
// the tool, waits for it and hands its output to parse, which cuts the text at line breaks, trims
// blanks and keeps the pieces that integer accepts. A failed run comes back as unknown with a
// reason, so that it is not mistaken for a port without listeners.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case '\n':
    case '\r':
    case '\v':
    case '\f':
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringView trimmedBlanks(QStringView piece)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!piece.isEmpty() && blank(piece.front()))
        piece = piece.sliced(1);
    while (!piece.isEmpty() && blank(piece.back()))
        piece.chop(1);
    return piece;
}

// A decimal integer with an optional sign that fits 32 bits, and nothing else.
std::optional<qint32> integer(QStringView piece)
{
    QStringView digits = piece;
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.sliced(1);
    }
    // Rejects an empty piece as well as a lone sign.
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Stopping here keeps long digit strings from overflowing the 64-bit value. The bound is
        // one above the maximum because the sign is applied later: 2147483648 passes here and
        // fails the range check below, while -2147483648 is accepted.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

} // namespace

QList<qint32> parse(const QByteArray& output)
{
    const QString text = QString::fromUtf8(output);
    QList<qint32> pids;
    qsizetype start = 0;
    // Runs one past the last character so that a final line without a break is still read:
    // "12\n34" is cut at 2 and at 5. The empty piece inside "\r\n" is rejected by integer.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        if (auto pid = integer(trimmedBlanks(QStringView(text).sliced(start, i - start))))
            pids.append(*pid);
        start = i + 1;
    }
    return pids;
}

Answer on(int port, const QString& tool, std::chrono::milliseconds limit)
{
    QProcess lsof;
    lsof.setProgram(tool);
    lsof.setArguments({QStringLiteral("-t"), QStringLiteral("-nP"), QStringLiteral("-iTCP:%1").arg(port),
        QStringLiteral("-sTCP:LISTEN")});
    lsof.setStandardErrorFile(QProcess::nullDevice());
    lsof.setInputChannelMode(QProcess::ForwardedInputChannel);
    lsof.start(QIODevice::ReadOnly);
    if (!lsof.waitForStarted(int(limit.count())))
        return Answer::unknown(tool + QStringLiteral(" would not run: ") + lsof.errorString());
    // Only the printed identifiers count; the exit status says nothing more (lsof exits 1 when nobody listens).
    if (!lsof.waitForFinished(int(limit.count()))) {
        lsof.kill();
        // Waits for the killed tool to end, so that the QProcess is not destroyed while its
        // process still runs.
        lsof.waitForFinished();
        return Answer::unknown(tool + QStringLiteral(" did not finish within %1 ms").arg(limit.count()));
    }
    return Answer::listing(parse(lsof.readAllStandardOutput()));
}

} // namespace PortListeners
