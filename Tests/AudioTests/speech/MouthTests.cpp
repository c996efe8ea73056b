// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/Mouth.h"

#include <QTest>

#include <thread>
#include <vector>

// Checks the claim that decides who may speak: one name holds it at a time, and while it is held
// maySpeak() refuses and counts the refusal. Tests work on objects of their own, so claims and
// counts do not leak between them; the shared instance is used only in the last one, which resets
// it first. No event loop is needed, hence the main function without an application object.
class MouthTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void claimAndReleaseByName()
    {
        Mouth mouth;
        QVERIFY(!mouth.isClaimed());
        QVERIFY(mouth.claim(QStringLiteral("realtime")));
        QVERIFY(mouth.claim(QStringLiteral("realtime")));
        QVERIFY(!mouth.claim(QStringLiteral("other")));
        QCOMPARE(mouth.claimedBy(), std::optional<QString>(QStringLiteral("realtime")));

        // A release under a name that does not hold the claim changes nothing.
        mouth.release(QStringLiteral("other"));
        QVERIFY(mouth.isClaimed());
        // One release frees it, however often it was claimed.
        mouth.release(QStringLiteral("realtime"));
        QVERIFY(!mouth.isClaimed());
        QCOMPARE(mouth.claimedBy(), std::nullopt);
        mouth.release(QStringLiteral("realtime"));
        QVERIFY(!mouth.isClaimed());
    }

    void refusalsAreCountedOnlyWhileOwned()
    {
        Mouth mouth;
        QVERIFY(mouth.maySpeak());
        QCOMPARE(mouth.refusalCount(), 0);
        mouth.claim(QStringLiteral("realtime"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!mouth.maySpeak());
        QCOMPARE(mouth.refusalCount(), 3);
        mouth.release(QStringLiteral("realtime"));
        QVERIFY(mouth.maySpeak());
        // Releasing keeps the count, and a permitted call does not add to it; resetForTesting()
        // clears both the claim and the count.
        QCOMPARE(mouth.refusalCount(), 3);

        mouth.claim(QStringLiteral("realtime"));
        mouth.resetForTesting();
        QVERIFY(!mouth.isClaimed());
        QCOMPARE(mouth.refusalCount(), 0);
    }

    void refusalsFromManyThreadsAddUp()
    {
        Mouth mouth;
        mouth.claim(QStringLiteral("realtime"));
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&mouth] {
                for (int i = 0; i < 1000; ++i)
                    mouth.maySpeak();
            });
        for (auto& thread : threads)
            thread.join();
        // 8 threads times 1000 refusals. An unsynchronised counter could lose increments here and
        // end below 8000.
        QCOMPARE(mouth.refusalCount(), 8000);
    }

    void sharedInstanceIsOneObject()
    {
        QCOMPARE(&Mouth::shared(), &Mouth::shared());
        Mouth::shared().resetForTesting();
        Mouth independent;
        independent.claim(QStringLiteral("realtime"));
        QVERIFY(!Mouth::shared().isClaimed());
    }
};

QTEST_APPLESS_MAIN(MouthTests)
#include "MouthTests.moc"
