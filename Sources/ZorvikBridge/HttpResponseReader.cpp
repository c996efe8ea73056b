// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/HttpResponseReader.h"

#include <QList>

#include <optional>

namespace {

// Parses one HTTP/1.x response piece by piece as bytes arrive. feed() appends them to a pending
// buffer and advance() runs a state machine over it until it needs more, completes or fails;
// feed() then drops what was consumed. closed() must be told when the connection ends, because a
// body without a declared length is complete only then. Status, body and reusable() are meant for
// after completion. Nothing resets a finished or failed reader, so each response needs its own.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
constexpr int maxInformational = 8;

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool sameToken(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Decimal or hexadecimal digits only, no sign, no blanks; nothing beyond 2^60.
std::optional<qint64> number(QByteArrayView text, int base)
{
    // Fifteen hex digits stay below 2^60, so the multiplication below cannot overflow. Leading
    // zeros count towards the limit. In base 16, "1a" gives 1 * 16 + 10 = 26.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

} // namespace

HttpResponseReader::HttpResponseReader(qsizetype maxBodySize)
    : maxBody(maxBodySize)
{
}

HttpResponseReader::Progress HttpResponseReader::feed(QByteArrayView bytes)
{
    if (stage == Stage::broken)
        return Progress::failed;
    pending.append(bytes.data(), bytes.size());
    const Progress progress = advance();
    // Trimmed only after advance() returns, because the line views used there point into this
    // buffer. Bytes beyond the end of the answer stay here and make reusable() false.
    pending.remove(0, consumed);
    consumed = 0;
    return progress;
}

HttpResponseReader::Progress HttpResponseReader::closed()
{
    switch (stage) {
    case Stage::done:
        return Progress::complete;
    // The one stage in which a close turns an unfinished answer into a complete one.
    case Stage::untilClose:
        stage = Stage::done;
        return Progress::complete;
    case Stage::broken:
        return Progress::failed;
    case Stage::statusLine:
        if (pending.isEmpty() && informational == 0)
            return fail(QStringLiteral("the brain closed the connection without answering"));
        break;
    default:
        break;
    }
    return fail(QStringLiteral("the brain closed the connection before its answer was complete"));
}

bool HttpResponseReader::reusable() const
{
    // HTTP/1.1 connections persist unless "close" is given; HTTP/1.0 ones close unless
    // "keep-alive" is given.
    const bool keepAlive = http11 ? !closeToken : keepAliveToken;
    return stage == Stage::done && keepAlive && !lengthConflict && pending.isEmpty();
}

HttpResponseReader::Progress HttpResponseReader::fail(QString why)
{
    stage = Stage::broken;
    problem = std::move(why);
    return Progress::failed;
}

HttpResponseReader::Progress HttpResponseReader::failOverCap()
{
    overCap = true;
    return fail(QStringLiteral("the brain's answer is larger than %1 bytes").arg(maxBody));
}

// The line is a view into the pending buffer, valid until feed() trims it. A bare LF ends a line
// as CR LF does, and the terminator counts towards the header limit.
bool HttpResponseReader::takeLine(QByteArrayView& line)
{
    const qsizetype end = pending.indexOf('\n', consumed);
    if (end < 0)
        return false;
    line = QByteArrayView(pending).sliced(consumed, end - consumed);
    if (line.endsWith('\r'))
        line.chop(1);
    headerBytes += end + 1 - consumed;
    consumed = end + 1;
    return true;
}

HttpResponseReader::Progress HttpResponseReader::advance()
{
    for (;;) {
        const qsizetype available = pending.size() - consumed;
        switch (stage) {
        case Stage::statusLine:
        case Stage::headers:
        case Stage::chunkSize:
        case Stage::chunkEnd:
        case Stage::trailers: {
            QByteArrayView line;
            if (!takeLine(line)) {
                // Counts the unfinished line too, so a peer that never sends a line break cannot
                // make the buffer grow without end.
                if (headerBytes + available > maxHeaderBytes)
                    return fail(QStringLiteral("the brain's answer has an overlong header"));
                return Progress::needMore;
            }
            if (headerBytes > maxHeaderBytes)
                return fail(QStringLiteral("the brain's answer has an overlong header"));
            if (stage == Stage::statusLine) {
                if (!readStatusLine(line))
                    return fail(QStringLiteral("the brain's answer is not HTTP"));
                stage = Stage::headers;
            } else if (stage == Stage::headers) {
                if (line.isEmpty()) {
                    const Progress progress = startBody();
                    // Here needMore means only that the stage has changed; the loop goes on with
                    // bytes already buffered.
                    if (progress != Progress::needMore)
                        return progress;
                } else if (!readHeader(line)) {
                    return fail(QStringLiteral("the brain's answer has a malformed header"));
                }
            } else if (stage == Stage::chunkSize) {
                // Anything after ";" is a chunk extension and is ignored: "1a;x=y" is a chunk of
                // 26 bytes.
                const qsizetype extension = line.indexOf(';');
                const std::optional<qint64> size = number(trimmed(extension < 0 ? line : line.first(extension)), 16);
                if (!size)
                    return fail(QStringLiteral("the brain's answer has a malformed chunk"));
                if (content.size() + *size > maxBody)
                    return failOverCap();
                remaining = *size;
                stage = *size == 0 ? Stage::trailers : Stage::chunkData;
                headerBytes = 0; // the header limit bounds each chunk line, not the whole body
            } else if (stage == Stage::chunkEnd) {
                if (!line.isEmpty())
                    return fail(QStringLiteral("the brain's answer has a malformed chunk"));
                stage = Stage::chunkSize;
                headerBytes = 0;
            } else if (line.isEmpty()) { // trailers
                // Trailer lines before the empty one are discarded. They share one header limit,
                // since the count is not reset between them.
                stage = Stage::done;
                return Progress::complete;
            }
            break;
        }
        case Stage::fixedBody:
        case Stage::chunkData: {
            // Takes no more than the body or chunk still lacks: with 10 bytes remaining and 4
            // available, it takes 4 and waits for 6. Zero-length bodies and chunks never get here,
            // so a count of zero means the buffer is empty.
            const qsizetype count = qsizetype(std::min<qint64>(remaining, available));
            if (count == 0)
                return Progress::needMore;
            content.append(QByteArrayView(pending).sliced(consumed, count));
            consumed += count;
            remaining -= count;
            if (remaining > 0)
                return Progress::needMore;
            if (stage == Stage::chunkData) {
                // The line break after the chunk data is read next, as a line that must be empty.
                stage = Stage::chunkEnd;
                break;
            }
            stage = Stage::done;
            return Progress::complete;
        }
        case Stage::untilClose: {
            if (content.size() + available > maxBody)
                return failOverCap();
            content.append(QByteArrayView(pending).sliced(consumed));
            consumed = pending.size();
            return Progress::needMore;
        }
        case Stage::done:
            return Progress::complete;
        case Stage::broken:
            return Progress::failed;
        }
    }
}

bool HttpResponseReader::readStatusLine(QByteArrayView line)
{
    // "HTTP/1.1 200 OK"; the reason phrase is optional.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[8] != ' ' || (line.size() > 12 && line[12] != ' '))
        return false;
    // The length check above guarantees that indexes 7 to 11 exist.
    if (line[7] != '0' && line[7] != '1')
        return false;
    const std::optional<qint64> code = number(line.sliced(9, 3), 10);
    if (!code || *code < 100 || *code > 599)
        return false;
    http11 = line[7] == '1';
    statusCode = int(*code);
    return true;
}

bool HttpResponseReader::readHeader(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    // Refuses a line with no colon or an empty name, and also a continuation line, which starts
    // with a blank.
    if (colon <= 0 || line.front() == ' ' || line.front() == '\t')
        return false;
    const QByteArrayView name = line.first(colon);
    if (name.contains(' ') || name.contains('\t'))
        return false;
    const QByteArrayView value = trimmed(line.sliced(colon + 1));
    if (sameToken(name, "Content-Length")) {
        const std::optional<qint64> length = number(value, 10);
        if (!length)
            return false;
        // A repeated Content-Length is accepted if it agrees: 5 and 5 pass, 5 and 6 fail, as the
        // end of the body would be ambiguous.
        if (lengthKnown && remaining != *length)
            return false;
        lengthKnown = true;
        remaining = *length;
    } else if (sameToken(name, "Transfer-Encoding")) {
        for (QByteArrayView coding : QByteArray(value.data(), value.size()).split(',')) {
            coding = trimmed(coding);
            if (sameToken(coding, "chunked"))
                chunked = true;
            else if (!sameToken(coding, "identity"))
                return false; // we ask for no codings and decode none
        }
    } else if (sameToken(name, "Connection")) {
        // The flags only ever turn on, so tokens from several Connection headers add up.
        for (QByteArrayView token : QByteArray(value.data(), value.size()).split(',')) {
            token = trimmed(token);
            closeToken = closeToken || sameToken(token, "close");
            keepAliveToken = keepAliveToken || sameToken(token, "keep-alive");
        }
    }
    return true;
}

// Picks the framing in a fixed order: interim answer, status without a body, chunked, declared
// length, then until close.
HttpResponseReader::Progress HttpResponseReader::startBody()
{
    if (statusCode < 200) {
        // An interim answer; the real one follows on the same connection.
        if (statusCode == 101 || ++informational > maxInformational)
            return fail(QStringLiteral("the brain's answer is not HTTP"));
        // Clears what the interim headers set so that it cannot frame the real answer. The header
        // byte count is kept, so all interim answers and the final header share one limit.
        stage = Stage::statusLine;
        lengthKnown = chunked = closeToken = keepAliveToken = false;
        remaining = 0;
        return Progress::needMore;
    }
    // These statuses never carry a body, whatever length the headers declare.
    if (statusCode == 204 || statusCode == 304) {
        stage = Stage::done;
        return Progress::complete;
    }
    headerBytes = 0;
    if (chunked) {
        // A length next to chunked coding is a framing conflict; read the chunks, but never reuse.
        lengthConflict = lengthKnown;
        remaining = 0;
        stage = Stage::chunkSize;
        return Progress::needMore;
    }
    if (lengthKnown) {
        // Checked before reserving, so that a huge declared length allocates nothing.
        if (remaining > maxBody)
            return failOverCap();
        content.reserve(qsizetype(remaining));
        stage = remaining == 0 ? Stage::done : Stage::fixedBody;
        return stage == Stage::done ? Progress::complete : Progress::needMore;
    }
    // With no framing given, the body runs until the connection closes, so the flags are forced to
    // rule out reuse.
    stage = Stage::untilClose;
    closeToken = true;
    keepAliveToken = false;
    return Progress::needMore;
}
