// SPDX-License-Identifier: Apache-2.0

// How long the main thread stalls while one reply's 10 000 actions run: each action costs what a synthesised
// key press or click costs on a desktop (about 1.6 ms of the actor's thread), and a 5 ms timer on the main
// thread records the longest gap between its ticks. The same list run on the main thread, as actions once
// ran, is measured for comparison (on a 1000-action list; it scales with the count), and so is an idle main
// thread, whose longest stall is the machine's own scheduling.
// Run it: ./dev bench action_run
#include "ZorvikAction/ActionSequence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

constexpr int actions = 10'000;
constexpr auto actionCost = std::chrono::microseconds(1600);

// An actor whose every action takes the time a real one does.
class CostlyActor final : public Acting {
public:
    ActionOutcome insertTextIntoFocusedField(const QString&) override { return act(); }
    ActionOutcome pasteViaClipboard(const QString&) override { return act(); }
    ActionOutcome typeText(const QString&) override { return act(); }
    ActionOutcome pressKey(const QString&) override { return act(); }
    ActionOutcome moveCursor(double, double) override { return act(); }
    ActionOutcome clickAt(double, double) override { return act(); }
    ActionOutcome scrollAt(double, double, const QString&, int) override { return act(); }
    std::optional<QByteArray> captureScreen() override { return std::nullopt; }
    QString readScreenText(int) override { return {}; }

private:
    static ActionOutcome act()
    {
        std::this_thread::sleep_for(actionCost);
        return ActionOutcome::done(QStringLiteral("pressed return"));
    }
};

std::vector<ActionSequence::Step> presses(int count)
{
    return std::vector<ActionSequence::Step>(
        std::size_t(count), [](Acting& actor) { return actor.pressKey(QStringLiteral("return")); });
}

// The longest time between two ticks of a main-thread timer while `run` goes on, in milliseconds.
template<class Run> double longestStall(QCoreApplication& app, Run run)
{
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    probe.start();
    sinceTick.start();
    run(app);
    longest = std::max(longest, sinceTick.nsecsElapsed());
    return double(longest) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto actor = std::make_shared<CostlyActor>();

    QElapsedTimer total;
    total.start();
    const double offMain = longestStall(app, [&](QCoreApplication&) {
        QFutureWatcher<ActionSequence::Result> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(ActionSequence::start(actor, presses(actions), {}));
        loop.exec();
    });
    const double offMainSeconds = double(total.elapsed()) / 1000;

    const double onMain = longestStall(app, [&](QCoreApplication&) { ActionSequence::run(*actor, presses(1000)); });

    // The same probe on an idle main thread for as long: what the machine's scheduling alone costs.
    const double idle = longestStall(app, [&](QCoreApplication&) {
        QEventLoop loop;
        QTimer::singleShot(int(offMainSeconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    });

    std::printf("%d actions of %.1f ms each, run off the main thread: %.1f s in all, longest main-thread stall "
                "%.1f ms\n",
        actions, double(actionCost.count()) / 1000, offMainSeconds, offMain);
    std::printf("the same time with nothing running: longest stall %.1f ms\n", idle);
    std::printf("1000 of them run on the main thread: longest stall %.0f ms (10 000: about ten times that)\n", onMain);
    return 0;
}
