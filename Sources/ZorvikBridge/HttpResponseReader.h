// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reads one HTTP/1.x answer from the bytes of a connection as they arrive: status line, headers and a body
// delimited by Content-Length, chunked coding or the end of the connection. Informational (1xx) answers are
// skipped. The body is capped: an answer that would grow beyond the cap fails instead.
class HttpResponseReader {
public:
    enum class Progress { needMore, complete, failed };

    explicit HttpResponseReader(qsizetype maxBodySize);

    Progress feed(QByteArrayView bytes);
    // The peer closed the connection: complete for a body that runs to the close, failed when cut short.
    Progress closed();

    int status() const { return statusCode; }
    const QByteArray& body() const { return content; }
    // What went wrong, once failed.
    const QString& failure() const { return problem; }
    // Failed because the body would grow beyond the cap (the answer itself may be sound).
    bool oversized() const { return overCap; }
    // The connection may carry another request: the answer is complete, the peer keeps the connection
    // alive and sent nothing beyond the answer.
    bool reusable() const;

private:
    enum class Stage {
        statusLine,
        headers,
        fixedBody,
        chunkSize,
        chunkData,
        chunkEnd,
        trailers,
        untilClose,
        done,
        broken
    };

    Progress fail(QString why);
    Progress failOverCap();
    Progress advance();
    // The next line without its ending, or nothing while it is incomplete.
    bool takeLine(QByteArrayView& line);
    bool readStatusLine(QByteArrayView line);
    bool readHeader(QByteArrayView line);
    Progress startBody();
    Progress appendBody(qsizetype count);

    qsizetype maxBody;
    Stage stage = Stage::statusLine;
    QByteArray pending; // received, not yet consumed
    qsizetype consumed = 0; // of pending
    qsizetype headerBytes = 0;
    int informational = 0;
    int statusCode = 0;
    bool http11 = false;
    bool keepAliveToken = false;
    bool closeToken = false;
    bool chunked = false;
    bool lengthKnown = false;
    bool lengthConflict = false;
    qint64 remaining = 0; // of the fixed body or the current chunk
    QByteArray content;
    QString problem;
    bool overCap = false;
};
