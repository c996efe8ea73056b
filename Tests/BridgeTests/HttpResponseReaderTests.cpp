// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/HttpResponseReader.h"

#include <QTest>

using Progress = HttpResponseReader::Progress;

namespace {

// Runs HttpResponseReader over hand-written answers and compares the progress, status, body and
// reusability that come out. A table row holds the raw bytes; read() gives them to a fresh reader
// in pieces and may then report that the connection closed, and answers() repeats each row at
// three piece sizes. The tests for oversized answers, endless headers and an early close talk to
// the reader directly where they need failure() or oversized(). Control follows one pattern: feed
// while bytes remain, and call closed() only while the reader still says needMore.
struct Outcome {
    Progress progress;
    int status;
    QByteArray body;
    bool reusable;
};

// Feeds the answer in pieces of `piece` bytes (0: all at once), then, when asked, reports the close.
Outcome read(const QByteArray& answer, qsizetype piece, bool thenClosed, qsizetype cap = 64)
{
    HttpResponseReader reader(cap);
    Progress progress = Progress::needMore;
    // The step stays at least 1 even for an empty answer. With piece 7, a 40-byte answer goes in
    // as five pieces of 7 and a last one of 5.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(1, answer.size());
    // Only a failure stops the feeding, completion does not. In "bytes beyond the answer" at one
    // byte a piece, the reader completes on x and must still be handed y, or it could not report
    // the connection as not reusable.
    for (qsizetype at = 0; at < answer.size() && progress != Progress::failed; at += step)
        progress = reader.feed(QByteArrayView(answer).sliced(at, std::min(step, answer.size() - at)));
    // An empty answer never enters the loop, so progress is still needMore here and closed() alone
    // decides the result.
    if (thenClosed && progress == Progress::needMore)
        progress = reader.closed();
    // A failure is reported with fixed values, so rows that expect one needn't say what status or
    // partial body the reader held at that moment.
    if (progress == Progress::failed)
        return {progress, 0, {}, false};
    return {progress, reader.status(), reader.body(), reader.reusable()};
}

} // namespace

class HttpResponseReaderTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        // Rows stream their values in the order of these columns, and answers() fetches them by
        // these names; change all three together.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("thenClosed");
        QTest::addColumn<Progress>("progress");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reusable");

        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}") << false
                                << Progress::complete << 200 << QByteArray("{}") << true;
        // The status line has no reason phrase and the lines end in a lone newline. A length of 0
        // completes the answer at the blank line, without waiting for a close.
        QTest::newRow("no reason, bare newlines") << QByteArray("HTTP/1.1 404\nContent-Length: 0\n\n") << false
                                                  << Progress::complete << 404 << QByteArray() << true;
        QTest::newRow("connection close")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx") << false
            << Progress::complete << 200 << QByteArray("x") << false;
        // The value is written Keep-Alive, so it has to match whatever its case. Without that
        // header, the next row shows a 1.0 answer leaving the connection unusable.
        QTest::newRow("1.0 keeps alive only when asked")
            << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx") << false
            << Progress::complete << 200 << QByteArray("x") << true;
        QTest::newRow("1.0 closes") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx") << false
                                    << Progress::complete << 200 << QByteArray("x") << false;
        // Sizes are hexadecimal: 3 gives abc, A gives the ten digits, 13 bytes in all. The
        // extension after the semicolon is ignored, and the trailer after the 0 chunk must be read
        // up to its blank line before the answer is complete.
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                               "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n")
                                 << false << Progress::complete << 200 << QByteArray("abc0123456789") << true;
        // The 100 and 103 answers each end at their own blank line and leave nothing behind;
        // status and body come from the 201.
        QTest::newRow("interim answers skipped")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\n"
                          "HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nk")
            << false << Progress::complete << 201 << QByteArray("k") << true;
        // A 204 completes at the blank line though no length is given. The 500 below has no length
        // either, but its body lasts until the close.
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << Progress::complete
                                    << 204 << QByteArray() << true;
        QTest::newRow("until close") << QByteArray("HTTP/1.1 500 Oops\r\n\r\nall of it") << true << Progress::complete
                                     << 500 << QByteArray("all of it") << false;
        // The surplus y stays out of the body but spoils the connection: it belongs to no request,
        // so a next answer could not be told apart from it.
        QTest::newRow("bytes beyond the answer") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxy")
                                                 << false << Progress::complete << 200 << QByteArray("x") << false;
        // Chunked framing wins over the length of 9, so the body is just z. The contradiction
        // still costs the connection its reuse.
        QTest::newRow("length and chunked") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n"
                                                          "Transfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n")
                                            << false << Progress::complete << 200 << QByteArray("z") << false;

        // The status 0, empty body and false match what read() returns for a failure, so a failing
        // row needs just a name, the bytes and whether the close follows.
        const auto failed = [](const char* name, const QByteArray& answer, bool closed) {
            QTest::newRow(name) << answer << closed << Progress::failed << 0 << QByteArray() << false;
        };
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
        failed("closed at once", "", true);
        failed("closed within the body", ok + "Content-Length: 5\r\n\r\nabc", true);
        failed("closed within a chunk", chunked + "5\r\nab", true);
        failed("not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false);
        failed("HTTP/2", "HTTP/2 200\r\n\r\n", false);
        failed("four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", false);
        failed("status below 100", "HTTP/1.1 099 Low\r\n\r\n", false);
        // 101 is below 200 like the interim answers, yet it is refused and not skipped.
        failed("switching protocols", "HTTP/1.1 101 Switching\r\n\r\n", false);
        failed("negative length", ok + "Content-Length: -1\r\n\r\n", false);
        failed("two lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", false);
        // Twenty nines are more than a 64-bit integer holds, so the number must be rejected and
        // not wrapped into a small length.
        failed("huge length", ok + "Content-Length: 99999999999999999999\r\n\r\n", false);
        // read() sets a cap of 64 by default. The header alone is enough to fail: neither body
        // bytes nor a close are supplied.
        failed("length over the cap", ok + "Content-Length: 65\r\n\r\n", false);
        failed("unknown coding", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n", false);
        failed("chunk size not hex", chunked + "zz\r\n", false);
        // After the one announced byte a, a line end is due and b arrives instead.
        failed("chunk longer than said", chunked + "1\r\nab\r\n", false);
        // Hexadecimal 41 is 65, one above the cap, so the size line fails before any data comes.
        failed("chunk over the cap", chunked + "41\r\n", false);
        // The header line starts with a blank, the old way of continuing the line before it.
        failed("folded header", ok + " folded: header\r\n\r\n", false);
        failed("header without colon", ok + "No colon here\r\n\r\n", false);
        failed("blank in a header name", ok + "Bad name: x\r\n\r\n", false);
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, thenClosed);
        QFETCH(Progress, progress);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, reusable);
        // However the bytes are cut, the reading is the same.
        for (qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            // Each call starts a new reader. Pieces of one byte split every line end and chunk
            // size between two feeds, so state has to carry over from call to call.
            const Outcome outcome = read(answer, piece, thenClosed);
            QCOMPARE(outcome.progress, progress);
            QCOMPARE(outcome.status, status);
            QCOMPARE(outcome.body, body);
            QCOMPARE(outcome.reusable, reusable);
        }
    }

    void bodiesRunningToTheCloseAreCapped()
    {
        // 64 bytes fill the cap exactly and are accepted; the extra x in the next check makes 65.
        const QByteArray answer = "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(64, 'x');
        QCOMPARE(read(answer, 0, true).progress, Progress::complete);
        QCOMPARE(read(answer + 'x', 5, true).progress, Progress::failed);
        // The cap counts the sum of the chunks: hexadecimal 20 is 32, two of them reach 64, and
        // the single c goes past it though each chunk is small.
        const QByteArray chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray("20\r\n")
            + QByteArray(32, 'a') + "\r\n20\r\n" + QByteArray(32, 'b') + "\r\n1\r\nc\r\n0\r\n\r\n";
        QCOMPARE(read(chunks, 3, false).progress, Progress::failed);
    }

    // A sound answer that is merely too large is told apart from one that is broken.
    void onlyAnAnswerOverTheCapIsOversized_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("thenClosed");
        QTest::addColumn<bool>("oversized");
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("length over the cap") << ok + "Content-Length: 65\r\n\r\n" << false << true;
        // Hexadecimal 40 is 64 and fills the cap. The next size line announces byte 65, and that
        // announcement already counts as oversized.
        QTest::newRow("chunks over the cap") << ok + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + QByteArray(64, 'a')
                + "\r\n1\r\n" << false << true;
        QTest::newRow("running to the close over the cap") << ok + "\r\n" + QByteArray(65, 'x') << true << true;
        QTest::newRow("closed within the body") << ok + "Content-Length: 5\r\n\r\nabc" << true << false;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false << false;
    }

    void onlyAnAnswerOverTheCapIsOversized()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, thenClosed);
        QFETCH(bool, oversized);
        HttpResponseReader reader(64);
        Progress progress = reader.feed(answer);
        if (thenClosed && progress == Progress::needMore)
            progress = reader.closed();
        // Every row has to fail, so oversized() is what separates a large answer from a broken
        // one.
        QCOMPARE(progress, Progress::failed);
        QCOMPARE(reader.oversized(), oversized);
        QVERIFY(!reader.failure().isEmpty());
    }

    void headersAreBounded()
    {
        HttpResponseReader reader(64);
        QCOMPARE(reader.feed("HTTP/1.1 200 OK\r\n"), Progress::needMore);
        // One such line is 1012 bytes, so the loop offers about 101,000 bytes at most. The blank
        // line ending the headers never comes, and the reader must give up before the loop runs
        // out.
        const QByteArray header = "X-Filler: " + QByteArray(1000, 'f') + "\r\n";
        Progress progress = Progress::needMore;
        for (int i = 0; i < 100 && progress == Progress::needMore; ++i)
            progress = reader.feed(header);
        QCOMPARE(progress, Progress::failed);
        QVERIFY(!reader.failure().isEmpty());

        // 71,680 bytes without a single line end: the bound has to hold within an unfinished line
        // too, not just when a line is complete.
        HttpResponseReader endless(64);
        QCOMPARE(endless.feed(QByteArray(70 * 1024, 'H')), Progress::failed);
    }

    void closeWithoutAnswerIsSaidSo()
    {
        HttpResponseReader reader(64);
        // Nothing was fed, so this is the close of a connection that never produced a byte.
        QCOMPARE(reader.closed(), Progress::failed);
        QCOMPARE(reader.failure(), "the brain closed the connection without answering");
    }
};

QTEST_APPLESS_MAIN(HttpResponseReaderTests)
#include "HttpResponseReaderTests.moc"
