// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/MicRouter.h"

#include <QTest>

using Router = MicRouter<int>;
using Command = Router::EngineCommand;

Q_DECLARE_METATYPE(Command)

class MicRouterTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Tokens and generations count separately. Every subscription takes the next token (1, 2, 3),
    // while the generation rises here only when someone subscribes to an empty router (1, then 2).
    // Only the first arrival and the last departure yield a command; whatever happens in between
    // yields none.
    void firstSubscriberStartsAndLastStops()
    {
        Router router;
        auto [first, firstCommand] = router.subscribe([](int) {});
        QCOMPARE(firstCommand, Command::start(1));
        QCOMPARE(first.raw, 1u);
        auto [second, secondCommand] = router.subscribe([](int) {});
        QCOMPARE(secondCommand, Command::none());
        QCOMPARE(second.raw, 2u);

        QCOMPARE(router.unsubscribe(first), Command::none());
        QCOMPARE(router.unsubscribe(Router::Token {99}), Command::none()); // not present while others remain
        QCOMPARE(router.unsubscribe(second), Command::stop(1));
        QCOMPARE(router.unsubscribe(second), Command::none()); // already empty

        auto [third, thirdCommand] = router.subscribe([](int) {});
        QCOMPARE(thirdCommand, Command::start(2));
        QCOMPARE(third.raw, 3u); // numbers are never reused
    }

    void deliversOnlyTheCurrentGenerationWhileExpected()
    {
        Router router;
        QList<QPair<QString, int>> seen;
        auto [a, start] = router.subscribe([&](int b) { seen.append({QStringLiteral("a"), b}); });
        router.subscribe([&](int b) { seen.append({QStringLiteral("b"), b}); });

        router.deliver(7, start.generation);
        QCOMPARE(seen, (QList<QPair<QString, int>> {{QStringLiteral("a"), 7}, {QStringLiteral("b"), 7}}));

        seen.clear();
        router.deliver(8, start.generation - 1);
        QVERIFY(seen.isEmpty());

        // A restart raises the generation from 1 to 2 and leaves the subscriptions alone. Buffer
        // 9, still marked 1, is dropped, and buffer 10, marked 2, reaches both handlers without
        // anyone subscribing again.
        const auto restart = router.restartGeneration();
        QCOMPARE(restart, std::optional<quint64>(start.generation + 1));
        router.deliver(9, start.generation); // the buffer of the engine before the restart
        QVERIFY(seen.isEmpty());
        router.deliver(10, *restart);
        QCOMPARE(seen.size(), 2);
    }

    void idleRouterDropsBuffersAndRefusesRestarts()
    {
        Router router;
        int calls = 0;
        auto [token, start] = router.subscribe([&](int) { ++calls; });
        QCOMPARE(router.unsubscribe(token), Command::stop(start.generation));
        router.deliver(1, start.generation);
        QCOMPARE(calls, 0);
        QCOMPARE(router.restartGeneration(), std::nullopt);
        QCOMPARE(router.state().generation, start.generation); // no generation was raised
        QVERIFY(!router.state().engineExpected);
    }

    void aHandlerMayLeaveDuringDelivery()
    {
        // Handlers run on a snapshot, outside the router's lock, so one may unsubscribe (itself or another).
        Router router;
        QStringList order;
        // Declared ahead of the first handler, which captures it by reference and reads it only
        // when it runs. The assignment below must therefore come before the first delivery.
        Router::Token second;
        auto [first, start] = router.subscribe([&](int) {
            order.append(QStringLiteral("first"));
            router.unsubscribe(second);
        });
        second = router.subscribe([&](int) { order.append(QStringLiteral("second")); }).first;
        router.deliver(1, start.generation);
        // The first handler removes the second during this delivery, yet the second still gets
        // buffer 1, because the snapshot was taken before either ran.
        QCOMPARE(order, (QStringList {QStringLiteral("first"), QStringLiteral("second")}));
        router.deliver(2, start.generation);
        // Buffer 2 reaches the first handler alone: two entries plus one make three. Its repeated
        // unsubscribe names a token that is already gone, which does no harm.
        QCOMPARE(order.size(), 3);
        Q_UNUSED(first);
    }
};

QTEST_GUILESS_MAIN(MicRouterTests)
#include "MicRouterTests.moc"
