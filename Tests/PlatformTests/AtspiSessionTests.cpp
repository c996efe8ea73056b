// SPDX-License-Identifier: Apache-2.0

// The accessibility session's thread: work runs there, in order, and a caller stops waiting in time.
#include "ZorvikPlatform/linux/AtspiSession.h"

#include <QTest>

#include <atspi/atspi.h>

#include <thread>

using namespace std::chrono_literals;

class AtspiSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void workRunsOnTheSessionThread()
    {
        auto session = AtspiSession::start();
        QVERIFY(session->isAvailable());
        QVERIFY(!session->isCurrent());
        QCOMPARE(session->call<bool>([&] { return session->isCurrent(); }, 5s), true);
        // The registry answers: the desktop is there.
        QCOMPARE(session->call<bool>(
                     [] {
                         AtspiAccessible* desktop = atspi_get_desktop(0);
                         const bool there = desktop != nullptr;
                         if (desktop)
                             g_object_unref(desktop);
                         return there;
                     },
                     5s),
            true);
    }

    void aCallerStopsWaitingInTime()
    {
        auto session = AtspiSession::start();
        auto order = std::make_shared<std::vector<int>>();
        QVERIFY(!session->call<int>(
            [order] {
                std::this_thread::sleep_for(300ms);
                order->push_back(1);
                return 1;
            },
            10ms));
        // The late work still runs, and what was queued after it runs after it.
        QCOMPARE(session->call<int>(
                     [order] {
                         order->push_back(2);
                         return 2;
                     },
                     5s),
            2);
        QCOMPARE(*order, (std::vector<int> {1, 2}));
        QVERIFY(!session->call<int>([] { return 3; }, 0ms));
    }
};

QTEST_GUILESS_MAIN(AtspiSessionTests)
#include "AtspiSessionTests.moc"
