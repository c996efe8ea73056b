// SPDX-License-Identifier: Apache-2.0
// One Zorvik per user, between launches in a scratch runtime folder: the first takes the lock and answers, a
// later one hands over to it, a crashed one leaves nothing in the way, and one that does not answer is said so.
// A later launch waits synchronously, as it does before its application object exists, so it runs on a thread
// of its own here while the first one's event loop turns.
#include "ZorvikApp/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

Q_DECLARE_METATYPE(SingleInstance::Claim)

namespace {

// A later launch's claim, made on another thread while this one's event loop runs.
Claim claimWhileServing(SingleInstance& later, std::chrono::milliseconds wait = SingleInstance::answerWait)
{
    QFuture<Claim> claimed = QtConcurrent::run([&later, wait] { return later.claim(wait); });
    if (!QTest::qWaitFor([&] { return claimed.isFinished(); }, int(wait.count()) + 5000))
        qWarning() << "the claim did not end";
    return claimed.result();
}

// A socket file with nobody behind it, as a killed launch leaves one.
bool leaveDeadSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

} // namespace

class SingleInstanceTests : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

private Q_SLOTS:
    void aLaterLaunchHandsOverToTheFirst()
    {
        SingleInstance first(runtime.path());
        QCOMPARE(first.claim(), Claim::first);
        int shown = 0;
        QVERIFY(first.listen([&] { ++shown; }));
        // Only this user may reach it.
        QCOMPARE(QFileInfo(first.socketPath()).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        for (int launch = 1; launch <= 2; ++launch) {
            SingleInstance later(runtime.path());
            QCOMPARE(claimWhileServing(later), Claim::handedOver);
            QCOMPARE(shown, launch);
        }
        // The one that handed over holds nothing: the first still answers.
        SingleInstance third(runtime.path());
        QCOMPARE(claimWhileServing(third), Claim::handedOver);
    }

    void theLockGoesWithItsHolder_data()
    {
        QTest::addColumn<bool>("listened");
        QTest::addColumn<bool>("deadSocket");
        QTest::newRow("a holder that had listened") << true << false;
        // A killed holder removes nothing: its socket file stays behind.
        QTest::newRow("a socket file left behind") << false << true;
    }

    // Once the holder is gone, the next launch is the first, whatever it left in the folder, and is found by
    // the launch after it.
    void theLockGoesWithItsHolder()
    {
        QFETCH(bool, listened);
        QFETCH(bool, deadSocket);
        {
            SingleInstance gone(runtime.path());
            QCOMPARE(gone.claim(), Claim::first);
            if (listened)
                QVERIFY(gone.listen([] {}));
        }
        if (deadSocket)
            QVERIFY(leaveDeadSocket(SingleInstance(runtime.path()).socketPath()));

        SingleInstance next(runtime.path());
        QCOMPARE(next.claim(), Claim::first);
        int shown = 0;
        QVERIFY(next.listen([&] { ++shown; }));
        SingleInstance later(runtime.path());
        QCOMPARE(claimWhileServing(later), Claim::handedOver);
        QCOMPARE(shown, 1);
    }

    // A holder that never answers (hung, or not listening yet for longer than the wait) is not taken over.
    void aHolderThatDoesNotAnswer()
    {
        SingleInstance first(runtime.path());
        QCOMPARE(first.claim(), Claim::first);
        SingleInstance later(runtime.path());
        QCOMPARE(claimWhileServing(later, 600ms), Claim::noAnswer);

        // Nor one that is listening but whose thread does not come round to answering.
        QVERIFY(first.listen([] {}));
        SingleInstance another(runtime.path());
        QCOMPARE(another.claim(600ms), Claim::noAnswer);
    }

    // A holder that goes while a later launch waits for it leaves the lock to that launch.
    void aLaunchWaitingForAHolderThatEndsTakesOver()
    {
        auto first = std::make_unique<SingleInstance>(runtime.path());
        QCOMPARE(first->claim(), Claim::first);
        SingleInstance later(runtime.path());
        QFuture<Claim> claimed = QtConcurrent::run([&later] { return later.claim(10s); });
        QTest::qWait(300);
        first.reset();
        QVERIFY(QTest::qWaitFor([&] { return claimed.isFinished(); }, 15000));
        QCOMPARE(claimed.result(), Claim::first);
    }

    void aFolderThatCannotHoldTheLock()
    {
        SingleInstance nowhere(runtime.filePath(QStringLiteral("missing/folder")));
        QCOMPARE(nowhere.claim(), Claim::unchecked);
        SingleInstance unnamed {QString()};
        QCOMPARE(unnamed.claim(), Claim::unchecked);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTests)
#include "SingleInstanceTests.moc"
