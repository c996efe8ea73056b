// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeRealtimeServer.h"
#include "ZorvikAudio/realtime/RealtimeSocket.h"
#include "ZorvikKit/ManualClock.h"
#include "ZorvikKit/SerialQueue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <mutex>

namespace {

// What the socket reported, from its own thread.
class Reports {
public:
    // Gives the frame handler first and the failure handler second. Both store into this object,
    // so it has to outlive the socket; the tests declare it before the socket for that reason.
    RealtimeSocket::Handlers handlers(QThread* expectedThread)
    {
        return {[this, expectedThread](const QByteArray& frame) {
                    std::lock_guard guard(lock);
                    // Collected with an or, so one call on a wrong thread stays recorded however
                    // many right ones follow.
                    wrongThread |= QThread::currentThread() != expectedThread;
                    frames.append(frame);
                },
            [this, expectedThread](const QString& description) {
                std::lock_guard guard(lock);
                wrongThread |= QThread::currentThread() != expectedThread;
                failures.append(description);
            }};
    }
    // Returns a copy taken under the lock, since the test thread polls while the socket's thread
    // may be appending.
    QList<QByteArray> receivedFrames() const
    {
        std::lock_guard guard(lock);
        return frames;
    }
    QStringList failureDescriptions() const
    {
        std::lock_guard guard(lock);
        return failures;
    }
    bool calledOnAnotherThread() const
    {
        std::lock_guard guard(lock);
        return wrongThread;
    }

private:
    // Guards the fields below. It is mutable so that the const getters can lock it.
    mutable std::mutex lock;
    QList<QByteArray> frames;
    QStringList failures;
    bool wrongThread = false;
};

QNetworkRequest requestFor(const QString& url)
{
    QNetworkRequest request {QUrl(url + QStringLiteral("?model=gpt-realtime"))};
    request.setRawHeader("Authorization", "Bearer ek_test_123");
    return request;
}

// Finds the thread that the handlers are expected on by running a task there. sync returns after
// the task has run, so capturing the local by reference is sound.
QThread* threadOf(SerialQueue& queue)
{
    QThread* thread = nullptr;
    queue.sync([&thread] { thread = QThread::currentThread(); });
    return thread;
}

} // namespace

// Exercises the socket alone, without a voice session. Each test opens one socket on its own
// serial queue; sends may come from other threads, while reports must arrive on the queue's
// thread.
class RealtimeSocketTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sends start right after open, without waiting for the connection, so the socket has to hold
    // the texts back and release them in order.
    void textSentBeforeTheHandshakeArrivesInOrder()
    {
        FakeRealtimeServer server;
        QVERIFY(server.isListening());
        SerialQueue queue(QStringLiteral("test.socket"));
        Reports reports;
        auto socket = RealtimeSocket::open(queue.context(), Clock::system(), requestFor(server.url()),
            reports.handlers(threadOf(queue)), std::chrono::seconds(60));
        // From two threads, each in its own order.
        for (int i = 0; i < 40; ++i)
            socket->send(QStringLiteral(R"({"type":"main","n":%1})").arg(i));
        // The lambda holds the socket by value, which keeps it alive until the queue has run the
        // loop.
        queue.async([socket] {
            for (int i = 0; i < 40; ++i)
                socket->send(QStringLiteral(R"({"type":"queue","n":%1})").arg(i));
        });

        QTRY_COMPARE(server.events().size(), 80);
        QCOMPARE(server.connectionCount(), 1);
        QCOMPARE(server.requestHeader("Authorization"), QByteArray("Bearer ek_test_123"));
        QCOMPARE(server.requestUrl().path(), QStringLiteral("/v1/realtime"));
        QCOMPARE(server.requestUrl().query(), QStringLiteral("model=gpt-realtime"));
        int nextMain = 0;
        int nextQueue = 0;
        for (const QJsonObject& event : server.events()) {
            // Picks the counter of the sending thread. The two streams may be mixed in any way,
            // but within one stream the numbers must run 0, 1, 2 and so on: main 0, queue 0, main
            // 1 passes, while main 1 before main 0 fails.
            int& next = event.value("type").toString() == "main" ? nextMain : nextQueue;
            QCOMPARE(event.value("n").toInt(), next++);
        }
        QCOMPARE(nextMain, 40);
        QCOMPARE(nextQueue, 40);
        QVERIFY(reports.failureDescriptions().isEmpty());
    }

    // The socket hands on raw bytes for text and binary frames alike and does not look inside
    // them, so a text that is not JSON arrives as well.
    void framesOfBothKindsReachTheHandlerOnTheSocketThread()
    {
        FakeRealtimeServer server;
        SerialQueue queue(QStringLiteral("test.socket"));
        Reports reports;
        auto socket = RealtimeSocket::open(queue.context(), Clock::system(), requestFor(server.url()),
            reports.handlers(threadOf(queue)), std::chrono::seconds(60));
        QTRY_VERIFY(server.isClientConnected());
        // The accented letter takes two bytes in UTF-8, which shows that text frames are handed on
        // in that encoding.
        server.sendText(QStringLiteral("{\"type\":\"a\",\"text\":\"\u00e9\"}"));
        // Nine bytes: zero, 255, the space and six letters. The length is needed because of the
        // leading zero, and the space also ends the hex escape, which would otherwise swallow the
        // b.
        server.sendBinary(QByteArray("\x00\xff binary", 9));
        server.sendText(QStringLiteral("not json"));
        QTRY_COMPARE(reports.receivedFrames().size(), 3);
        QCOMPARE(reports.receivedFrames()[0], QStringLiteral("{\"type\":\"a\",\"text\":\"\u00e9\"}").toUtf8());
        QCOMPARE(reports.receivedFrames()[1], QByteArray("\x00\xff binary", 9));
        QCOMPARE(reports.receivedFrames()[2], QByteArray("not json"));
        QVERIFY(!reports.calledOnAnotherThread());
    }

    void closingSendsTheCodeAndReportsNothingMore_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("normal closure") << int(QWebSocketProtocol::CloseCodeNormal);
        QTest::newRow("going away") << int(QWebSocketProtocol::CloseCodeGoingAway);
    }

    void closingSendsTheCodeAndReportsNothingMore()
    {
        QFETCH(int, code);
        FakeRealtimeServer server;
        SerialQueue queue(QStringLiteral("test.socket"));
        Reports reports;
        auto socket = RealtimeSocket::open(queue.context(), Clock::system(), requestFor(server.url()),
            reports.handlers(threadOf(queue)), std::chrono::seconds(60));
        socket->send(QStringLiteral(R"({"type":"first"})"));
        // Waits for a message to get through, so that the close below meets an open connection and
        // not a pending handshake.
        QTRY_COMPARE(server.events().size(), 1);
        socket->close(QWebSocketProtocol::CloseCode(code));
        // Sent after close, so it must be dropped; the event count of 1 below confirms it.
        socket->send(QStringLiteral(R"({"type":"too late"})"));
        QTRY_COMPARE(server.closeCode(), std::optional<int>(code));
        server.sendText(QStringLiteral(R"({"type":"after close"})"));
        // An empty task that waits its turn: whatever was queued before it has run when sync
        // returns, so the empty lists below are not just too early.
        queue.sync([] {});
        QCOMPARE(server.events().size(), 1);
        QVERIFY(reports.receivedFrames().isEmpty());
        QVERIFY(reports.failureDescriptions().isEmpty());
    }

    // A close that the server starts counts as a failure even with the normal code, because this
    // side did not ask for it.
    void aServerThatClosesIsReportedOnce()
    {
        FakeRealtimeServer server;
        SerialQueue queue(QStringLiteral("test.socket"));
        Reports reports;
        auto socket = RealtimeSocket::open(queue.context(), Clock::system(), requestFor(server.url()),
            reports.handlers(threadOf(queue)), std::chrono::seconds(60));
        QTRY_VERIFY(server.isClientConnected());
        server.closeClient(QWebSocketProtocol::CloseCodeNormal);
        QTRY_COMPARE(reports.failureDescriptions().size(), 1);
        // Sending on a socket that has already failed must neither report a second failure nor
        // break anything.
        socket->send(QStringLiteral("{}"));
        queue.sync([] {});
        QTest::qWait(50);
        QCOMPARE(reports.failureDescriptions().size(), 1);
    }

    // Queue and socket share the manual clock, so the 60 second limit can be tested to the
    // millisecond.
    void aHandshakeThatNeverFinishesTimesOutOnTheClock()
    {
        FakeRealtimeServer server(FakeRealtimeServer::Mode::neverAnswerHandshake);
        ManualClock clock;
        SerialQueue queue(QStringLiteral("test.socket"), clock);
        Reports reports;
        auto socket = RealtimeSocket::open(queue.context(), clock, requestFor(server.url()),
            reports.handlers(threadOf(queue)), std::chrono::seconds(60));
        socket->send(QStringLiteral("{}"));
        QTRY_COMPARE(server.connectionCount(), 1);
        // One millisecond short of 60000 nothing may be reported; the next step reaches the limit
        // exactly. The sync after each step lets the queue run what has become due.
        clock.advance(std::chrono::milliseconds(59999));
        queue.sync([] {});
        QVERIFY(reports.failureDescriptions().isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        queue.sync([] {});
        QCOMPARE(reports.failureDescriptions(), QStringList {QStringLiteral("The request timed out.")});
    }

    void anUntrustedCertificateFails()
    {
        FakeRealtimeServer server(FakeRealtimeServer::Mode::untrustedCertificate);
        SerialQueue queue(QStringLiteral("test.socket"));
        Reports reports;
        auto socket = RealtimeSocket::open(queue.context(), Clock::system(), requestFor(server.url()),
            reports.handlers(threadOf(queue)), std::chrono::seconds(60));
        // Queued before the handshake, so it is ready to go out the moment a connection counts as
        // open. The server must not receive it when the certificate is refused.
        socket->send(QStringLiteral(R"({"type":"secret"})"));
        QTRY_COMPARE(reports.failureDescriptions().size(), 1);
        QVERIFY(server.events().isEmpty());
    }
};

// A QCoreApplication is enough, as sockets and timers need an event loop but no display.
QTEST_GUILESS_MAIN(RealtimeSocketTests)
#include "RealtimeSocketTests.moc"
