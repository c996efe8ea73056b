// SPDX-License-Identifier: Apache-2.0

// The context engine over a perceiver of the test's making: the order of the reads, what the permissions
// allow, the snapshot's cache and its freshness, concurrent callers, and observing activations.
#include "FakeAppActivations.h"
#include "FakePerceiver.h"
#include "ZorvikContext/ContextEngine.h"
#include "ZorvikKit/ManualClock.h"

#include <QTest>
#include <QThreadPool>

#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Runs ContextEngine on a FakePerceiver, whose answers and list of reads the tests control, and on
// a ManualClock, so ages are exact. Each test gets its engine from engine(), asks for snapshots,
// and judges by the reads whether a snapshot was perceived anew or came from the cache; a
// perception reads the permissions once, so counting those reads counts perceptions. Later tests
// add a second thread that arrives during a perception, and activations that refresh the cache
// from the global thread pool.
int perceptions(const FakePerceiver& perceiver)
{
    return int(perceiver.reads().count(QStringLiteral("permissions")));
}

} // namespace

class ContextEngineTests : public QObject {
    Q_OBJECT

    ManualClock clock;
    // Owned by the engine that engine() last returned, and dangling once that engine is gone.
    FakePerceiver* perceiver = nullptr;
    QStringList logged;
    // Guards logged, because refreshes set off by activations log from pool threads.
    std::mutex logLock;

    // Call it before touching perceiver, which it replaces. The clock is shared by all tests and
    // never reset, so they compare times with the clock or with an earlier snapshot, not with
    // fixed values.
    std::unique_ptr<ContextEngine> engine(double staleAfter, std::shared_ptr<AppActivations> activations = {})
    {
        auto fake = std::make_unique<FakePerceiver>();
        // The pointer has to be taken before the move below leaves fake empty.
        perceiver = fake.get();
        logged.clear();
        return std::make_unique<ContextEngine>(
            std::move(fake), staleAfter,
            [this](const QString& line) {
                std::lock_guard guard(logLock);
                logged.append(line);
            },
            std::move(activations), clock);
    }

private Q_SLOTS:
    void aPerceptionReadsEverythingInOrder()
    {
        auto context = engine(5);
        const ContextSnapshot snapshot = context->getContext(false);
        // The permissions come first because they decide which of the later reads take place. The
        // 0 after clipboard says that its text was not asked for; asking logs a 1.
        QCOMPARE(perceiver->reads(),
            (QStringList {"permissions", "frontApp", "window 42", "focus", "selection", "clipboard 0"}));
        const FakePerceiver::Answers answers = perceiver->answers();
        QCOMPARE(snapshot.frontApp, answers.frontApp);
        QCOMPARE(snapshot.window, answers.window);
        QCOMPARE(snapshot.focus, answers.focus);
        QCOMPARE(snapshot.selection, answers.selection);
        // The fake does have a text to give, but without being asked for it the snapshot must not
        // carry one.
        QCOMPARE(snapshot.clipboard, (ClipboardInfo {true, std::nullopt}));
        QCOMPARE(snapshot.permissions, answers.permissions);
        QCOMPARE(snapshot.capturedAt, ContextSnapshot::secondsSinceReference(clock.currentDateTime()));
        QCOMPARE(logged,
            QStringList {QStringLiteral("perceived: app=Notes focus=AXTextArea(editable=true) ax=true screen=true")});
    }

    void whatThePermissionsAllow_data()
    {
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<bool>("frontmost");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QString>("line");
        // Without accessibility the window, focus and selection are not even read, while the
        // application and the clipboard still are.
        QTest::newRow("no accessibility")
            << false << true << true << QStringList {"permissions", "frontApp", "clipboard 0"}
            << "perceived: app=Notes focus=nil(editable=false) ax=false screen=true";
        // With no application there is no window to ask for, but focus and selection don't depend
        // on it.
        QTest::newRow("no frontmost application")
            << true << false << false << QStringList {"permissions", "frontApp", "focus", "selection", "clipboard 0"}
            << "perceived: app=nil focus=AXTextArea(editable=true) ax=true screen=false";
        QTest::newRow("nothing at all") << false << false << false
                                        << QStringList {"permissions", "frontApp", "clipboard 0"}
                                        << "perceived: app=nil focus=nil(editable=false) ax=false screen=false";
    }
    void whatThePermissionsAllow()
    {
        QFETCH(bool, accessibility);
        QFETCH(bool, screen);
        QFETCH(bool, frontmost);
        QFETCH(QStringList, reads);
        QFETCH(QString, line);
        auto context = engine(5);
        FakePerceiver::Answers answers;
        answers.permissions = {accessibility, screen};
        if (!frontmost)
            answers.frontApp.reset();
        // The answers go in after engine() has made the perceiver and before the first read uses
        // them.
        perceiver->setAnswers(answers);
        const ContextSnapshot snapshot = context->getContext(false);
        QCOMPARE(perceiver->reads(), reads);
        QCOMPARE(logged, QStringList {line});
        // The screen permission changes no read; it is only passed on in this flag.
        QCOMPARE(snapshot.screenshotAvailable, screen);
        QCOMPARE(snapshot.frontApp.has_value(), frontmost);
        QCOMPARE(snapshot.window.has_value(), accessibility && frontmost);
        QCOMPARE(snapshot.focus.has_value(), accessibility);
        QCOMPARE(snapshot.selection.has_value(), accessibility);
        QVERIFY(snapshot.clipboard);
    }

    void focusWithoutARoleAndNamesWithLineBreaksAreLoggedSafely()
    {
        auto context = engine(5);
        FakePerceiver::Answers answers;
        // A line break in an application's name must not split the log entry, or its second half
        // would look like an entry of its own.
        answers.frontApp->name = QStringLiteral("Evil\n[ZorvikApp] forged");
        // There is a focus here, but it has no role, so it is logged as nil just like a missing
        // one.
        answers.focus = FocusInfo {std::nullopt, false, std::nullopt, std::nullopt};
        perceiver->setAnswers(answers);
        context->getContext(false);
        QCOMPARE(logged.size(), 1);
        QVERIFY2(!logged.first().contains(u'\n'), qPrintable(logged.first()));
        QVERIFY(logged.first().contains(QStringLiteral(" focus=nil(editable=false) ")));
    }

    void theCacheIsServedWhileFresh_data()
    {
        QTest::addColumn<double>("staleAfter");
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<bool>("perceivesAgain");
        QTest::newRow("fresh") << 5.0 << 4999 << false;
        // A snapshot is fresh only while younger than the limit: 4999 ms passes for 5 seconds,
        // 5000 ms does not.
        QTest::newRow("exactly as old as allowed is stale") << 5.0 << 5000 << true;
        QTest::newRow("older") << 5.0 << 60000 << true;
        QTest::newRow("zero: never cached") << 0.0 << 0 << true;
        QTest::newRow("negative: never cached") << -1.0 << 0 << true;
        // Any ordering comparison with NaN is false, so a test like age < limit never finds the
        // snapshot fresh.
        QTest::newRow("not a number: never cached") << std::numeric_limits<double>::quiet_NaN() << 0 << true;
        // 100,000,000 ms is almost 28 hours, and still no age reaches infinity.
        QTest::newRow("endless: always cached") << std::numeric_limits<double>::infinity() << 100'000'000 << false;
    }
    void theCacheIsServedWhileFresh()
    {
        QFETCH(double, staleAfter);
        QFETCH(int, laterMs);
        QFETCH(bool, perceivesAgain);
        auto context = engine(staleAfter);
        const ContextSnapshot first = context->getContext(false);
        clock.advance(std::chrono::milliseconds(laterMs));
        const ContextSnapshot second = context->getContext(false);
        QCOMPARE(perceptions(*perceiver), perceivesAgain ? 2 : 1);
        // With laterMs at 0 the clock stands still, so a new perception carries the same time as
        // the first; in those rows only the count above tells them apart.
        QCOMPARE(second.capturedAt == first.capturedAt, !perceivesAgain || laterMs == 0);
    }

    void askingForTheClipboardsTextPerceivesAgainUnlessTheCacheHasIt()
    {
        auto context = engine(60);
        const ContextSnapshot without = context->getContext(false);
        QVERIFY(!without.clipboard->text);
        clock.advance(1s);
        const ContextSnapshot with = context->getContext(true);
        QCOMPARE(perceptions(*perceiver), 2);
        QCOMPARE(with.clipboard->text, QStringLiteral("copied"));
        QCOMPARE(perceiver->reads().last(), QStringLiteral("clipboard 1"));
        // That one is the cache now, text and all, for callers that did not ask for the text too.
        clock.advance(1s);
        // Whole snapshots are compared, capturedAt included. The clock has moved on by a second,
        // so equality means this is the cached one.
        QCOMPARE(context->getContext(false), with);
        QCOMPARE(context->getContext(true), with);
        QCOMPARE(perceptions(*perceiver), 2);
        // A clipboard without text never satisfies a caller who wants the text.
        FakePerceiver::Answers answers;
        answers.clipboardText.reset();
        perceiver->setAnswers(answers);
        // This is the third perception and leaves a cache without text. The call after it asks for
        // the text and so makes the fourth, although the cache is fresh.
        context->refresh(true);
        context->getContext(true);
        QCOMPARE(perceptions(*perceiver), 4);
    }

    void refreshAlwaysPerceivesAndReplacesTheCache()
    {
        auto context = engine(60);
        context->getContext(false);
        FakePerceiver::Answers answers;
        answers.frontApp = AppInfo {QStringLiteral("Terminal"), std::nullopt, 7};
        perceiver->setAnswers(answers);
        // 10 ms is far below the 60 seconds allowed, so the second perception is owed to refresh()
        // and not to age.
        clock.advance(10ms);
        const ContextSnapshot refreshed = context->refresh(false);
        QCOMPARE(refreshed.frontApp->name, QStringLiteral("Terminal"));
        QCOMPARE(context->getContext(false), refreshed);
        QCOMPARE(perceptions(*perceiver), 2);
    }

    void settingTheCalendarBackDoesNotKeepAnOldSnapshotFresh()
    {
        auto context = engine(5);
        const ContextSnapshot first = context->getContext(false);
        // The calendar drops by an hour, then 6 seconds pass. Measured by the calendar the
        // snapshot would be -3594 seconds old and stay fresh for an hour; measured by elapsed time
        // it is 6 seconds old and stale.
        clock.setCurrentDateTime(clock.currentDateTime().addSecs(-3600));
        clock.advance(6s);
        const ContextSnapshot second = context->getContext(false);
        QCOMPARE(perceptions(*perceiver), 2);
        // The snapshot's own time is the calendar's.
        QCOMPARE(second.capturedAt, first.capturedAt - 3600 + 6);
    }

    void aCallerArrivingDuringAPerceptionGetsItsResult()
    {
        auto context = engine(60);
        // Holds a perception still: entered tells the test that it has begun, open lets it go on.
        struct Gate {
            std::mutex lock;
            std::condition_variable changed;
            bool entered = false;
            bool open = false;
        };
        auto gate = std::make_shared<Gate>();
        perceiver->beforeRead = [gate](const QString& read) {
            // Only the first read of a perception blocks; the others pass straight through.
            if (read != u"permissions")
                return;
            std::unique_lock guard(gate->lock);
            gate->entered = true;
            gate->changed.notify_all();
            // Waiting releases the lock, so the test can set open. The condition also covers the
            // gate having been opened before the wait began.
            gate->changed.wait(guard, [&] { return gate->open; });
        };
        auto first = std::async(std::launch::async, [&] { return context->getContext(false); });
        {
            // Until the first caller is known to be inside its perception, starting the second
            // would leave their order to chance.
            std::unique_lock guard(gate->lock);
            gate->changed.wait(guard, [&] { return gate->entered; });
        }
        auto second = std::async(std::launch::async, [&] { return context->getContext(false); });
        // The timeout is the wanted result: the second caller is still waiting for the first one's
        // perception.
        QCOMPARE(second.wait_for(50ms), std::future_status::timeout);
        {
            std::lock_guard guard(gate->lock);
            gate->open = true;
        }
        gate->changed.notify_all();
        const ContextSnapshot a = first.get();
        const ContextSnapshot b = second.get();
        QCOMPARE(a, b);
        // One perception served both callers. Without the waiting, the second would have made its
        // own.
        QCOMPARE(perceptions(*perceiver), 1);
        // A refresh arriving meanwhile would have waited too, then perceived anew.
        perceiver->beforeRead = {};
        context->refresh(false);
        QCOMPARE(perceptions(*perceiver), 2);
    }

    void everyObservationRefreshesOnActivationUntilStopped()
    {
        auto activations = std::make_shared<FakeAppActivations>();
        // An hour of freshness keeps the cache from going stale, so further perceptions can come
        // only from activations.
        auto context = engine(3600, activations);
        context->startObserving();
        context->startObserving();
        // Observing twice is not merged into one: there are two registrations, and a single
        // activation therefore brings two refreshes.
        QCOMPARE(activations->registrations(), std::size_t(2));
        activations->activate();
        // The refreshes run on pool threads, so the count is polled until it arrives. The wait
        // after it lets them finish before the reads are examined.
        QTRY_COMPARE(perceptions(*perceiver), 2);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        // Each refresh asks for no clipboard text.
        QCOMPARE(perceiver->reads().count(QStringLiteral("clipboard 0")), 2);
        context->stopObserving();
        QCOMPARE(activations->registrations(), std::size_t(0));
        activations->activate();
        // Any refresh wrongly started would run in the pool, so it gets its time to show before
        // the count is compared.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCOMPARE(perceptions(*perceiver), 2);
        // The refreshed cache is what callers get.
        context->getContext(false);
        QCOMPARE(perceptions(*perceiver), 2);
    }

    void anEngineGoneLeavesItsRegistrationsHarmless()
    {
        auto activations = std::make_shared<FakeAppActivations>();
        auto context = engine(5, activations);
        context->startObserving();
        context.reset();
        // Destroying the engine does not take its registration back. The activation below still
        // reaches the callback, which has to cope with the engine being gone.
        QCOMPARE(activations->registrations(), std::size_t(1));
        activations->activate();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        // Without a source of activations, observing does nothing.
        auto unobserved = engine(5);
        // This engine was made without activations, so both calls have to get by with a null
        // source.
        unobserved->startObserving();
        unobserved->stopObserving();
    }
};

QTEST_GUILESS_MAIN(ContextEngineTests)
#include "ContextEngineTests.moc"
