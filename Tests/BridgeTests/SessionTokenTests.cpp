// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikBridge/SessionToken.h"

#include <QRegularExpression>
#include <QTest>

#include <thread>

// Checks how the session token comes about: one value shared by the whole process, lowercase hex
// made from a source of random bytes, and a fallback of two UUIDs when that source fails. mint()
// takes the source as a function, so the tests can hand it known bytes or a failure, while the
// system's own source is tried on its own.
class SessionTokenTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing in this process has read the token yet.
    void mintedOnceConcurrentlyAndNeverExported()
    {
        // Set before the first read, so that taking over an inherited value would show up below.
        qputenv("HALVO_BRIDGE_TOKEN", "inherited-from-whoever-started-us");
        std::vector<QString> seen(8);
        std::vector<std::thread> readers;
        // Each thread writes only its own element, and the vector is not resized meanwhile, so no
        // lock is needed.
        for (size_t i = 0; i < seen.size(); ++i)
            readers.emplace_back([&seen, i] { seen[i] = BrainBridge::sessionToken(); });
        for (std::thread& reader : readers)
            reader.join();

        const QString token = BrainBridge::sessionToken();
        for (const QString& read : seen)
            QCOMPARE(read, token);
        QCOMPARE(SessionToken::value(), token);
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch());
        QVERIFY(token != "inherited-from-whoever-started-us");
        // The application's environment is left as it was: children it starts never see the token.
        QCOMPARE(qgetenv("HALVO_BRIDGE_TOKEN"), QByteArray("inherited-from-whoever-started-us"));
    }

    void bytesBecomeLowercaseHex()
    {
        const QString token = SessionToken::mint([](std::span<unsigned char> buffer) {
            // For 32 bytes this runs from 7 (07) to 31 * 8 + 7 = 255 (ff), so the leading zero of
            // a small byte is checked too.
            for (size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = static_cast<unsigned char>(i * 8 + 7);
            return true;
        });
        QCOMPARE(token, "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
    }

    void aFailingSourceGivesTwoUuids()
    {
        const QString token = SessionToken::mint([](std::span<unsigned char>) { return false; });
        QCOMPARE(token.size(), 72);
        // Positions count from 1. The second UUID starts 36 characters later with nothing between,
        // so 9 returns as 45.
        for (int position : {9, 14, 19, 24, 45, 50, 55, 60})
            QCOMPARE(token.at(position - 1), QLatin1Char('-'));
        QVERIFY(QRegularExpression("^([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}){2}$")
                    .match(token)
                    .hasMatch());
        QVERIFY(token.left(36) != token.mid(36));
    }

    void theSystemSourceFillsTheWholeBuffer()
    {
        std::array<unsigned char, 4096> buffer {};
        QVERIFY(SessionToken::systemRandom(buffer));
        // Random data holds about 4096 / 256 = 16 zero bytes; a stretch of 100 or more left
        // unfilled would fail.
        QVERIFY(std::count(buffer.begin(), buffer.end(), 0) < 100);
    }
};

QTEST_APPLESS_MAIN(SessionTokenTests)
#include "SessionTokenTests.moc"
