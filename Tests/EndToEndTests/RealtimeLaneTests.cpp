// SPDX-License-Identifier: Apache-2.0

// The `zorvik` executable of this build when the brain hands out a realtime voice session on a service whose
// certificate nobody on this desktop trusts: holding the talk keys hands the turn off to the realtime lane, the
// app refuses the service and says nothing to it, and the held turn comes back to the classic lane, so what the
// user says still reaches the brain.
#include "Support/Audio/FakeRealtimeServer.h"
#include "Support/EndToEnd/ZorvikUser.h"

#include <QTest>

class RealtimeLaneTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    std::unique_ptr<FakeRealtimeServer> service;

private Q_SLOTS:
    void initTestCase()
    {
        // Only this test process trusts the service's certificate; the app goes by the system's store.
        service = std::make_unique<FakeRealtimeServer>();
        QVERIFY(service->isListening());
        user = std::make_unique<ZorvikUser>();
        ZorvikUser::Options options;
        // The lane chosen turn by turn, the held keys taking turns of their own.
        options.environment[QStringLiteral("HALVO_REALTIME")] = QString();
        options.environment[QStringLiteral("HALVO_REALTIME_HANDSFREE")] = QString();
        options.routes[QStringLiteral("POST /realtime/session")] = QJsonObject {
            {"json", QJsonObject {{"available", true}, {"token", "e2e-session-token"}, {"url", service->url()}}}};
        options.routes[QStringLiteral("POST /transcribe")]
            = QJsonObject {{"json", QJsonObject {{"text", "open my calendar"}}}};
        QVERIFY(user->start(options));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && user)
            qWarning().noquote() << user->failureReport() << "\nthe service's events:\n"
                                 << service->eventTypes().join(u' ');
    }

    // Held talk keys go to the realtime session the brain offers; the untrusted service is refused before a word
    // (or the token) reaches it, and the keys, still held, take a classic turn whose words reach the brain.
    void anUntrustedRealtimeServiceHandsTheTurnBack()
    {
        // The app asks the brain whether a session is to be had when it connects; the keys go there from then on.
        QVERIFY(user->waitForRequest(QStringLiteral("POST"), QStringLiteral("/realtime/session")));
        const QString sentence = QStringLiteral("open my calendar please");
        QVERIFY(user->prepare(sentence));
        user->press("Control_L");
        user->press("Alt_L");
        QVERIFY(user->waitForLog(QStringLiteral("[ZorvikApp] realtime session closed: ")));
        QVERIFY2(user->log().contains(QStringLiteral("untrusted")), qPrintable(user->log().right(2000)));
        QVERIFY(ZorvikUser::waitUntil(&ZorvikUser::microphoneIsOpen, ZorvikUser::turnWait));
        QVERIFY(user->say(sentence));
        user->release("Alt_L");
        user->release("Control_L");
        QVERIFY(user->waitForRequest(QStringLiteral("POST"), QStringLiteral("/transcribe")));
        QVERIFY(
            user->waitForText(QStringLiteral("POST"), QStringLiteral("/command"), QStringLiteral("open my calendar")));
        // Nothing of the session, the token included, reached the service.
        QCOMPARE(service->connectionCount(), 0);
        QVERIFY(service->rawFrames().isEmpty());
    }
};

QTEST_GUILESS_MAIN(RealtimeLaneTests)
#include "RealtimeLaneTests.moc"
