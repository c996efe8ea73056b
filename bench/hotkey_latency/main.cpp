// SPDX-License-Identifier: Apache-2.0

// Time from a key press injected with XTest to the shortcut monitor's press callback, through the real X11
// key tap. Prints the median and, last, the 99th percentile in milliseconds.
//
//   hotkey_latency [presses]     (default 1000; needs an X server with RECORD and XTest)
#include "Support/Audio/XTestKeyboard.h"
#include "ZorvikAudio/shortcuts/PushToTalkMonitor.h"
#include "ZorvikAudio/shortcuts/linux/X11KeyTap.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Edges reported by the monitor, handed from its queue to the injecting thread.
class Edges {
public:
    void report(bool down)
    {
        // Read before taking the lock, so that waiting for the mutex is not counted as latency.
        const auto now = SteadyClock::now();
        {
            std::lock_guard guard(lock);
            (down ? pressedAt : releasedAt) = now;
        }
        changed.notify_all();
    }

    // Blocks for at most two seconds and returns nothing on a timeout. An edge reported before the
    // call still counts, because the predicate checks the slot first. Taking the time empties the
    // slot, so the next wait needs a new edge.
    std::optional<SteadyClock::time_point> waitFor(bool down)
    {
        std::unique_lock guard(lock);
        auto& slot = down ? pressedAt : releasedAt;
        if (!changed.wait_for(guard, std::chrono::seconds(2), [&] { return slot.has_value(); }))
            return std::nullopt;
        return std::exchange(slot, std::nullopt);
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::optional<SteadyClock::time_point> pressedAt;
    std::optional<SteadyClock::time_point> releasedAt;
};

// The index is cut down, not interpolated: for 1000 samples, 0.99 * 999 = 989.01 gives index 989.
// The values must not be empty, or size() - 1 wraps round.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = size_t(std::clamp(fraction * double(values.size() - 1), 0.0, double(values.size() - 1)));
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, which max raises to one press.
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    constexpr int warmUp = 20;

    if (!X11KeyTap::isAvailable()) {
        std::fprintf(stderr, "hotkey_latency: no X server with RECORD\n");
        return 1;
    }
    // The access check is answered with a fixed grant, so the run does not depend on a real one.
    auto monitor
        = PushToTalkMonitor::create({ModifierFlags::control | ModifierFlags::shift, 49}, X11KeyTap::factory(), [] {
              return PushToTalkMonitor::Access {true, "granted"};
          });
    Edges edges;
    // The callbacks are in place before start(), so no edge goes unrecorded.
    monitor->setOnPressed([&] { edges.report(true); });
    monitor->setOnReleased([&] { edges.report(false); });
    if (!monitor->start()) {
        std::fprintf(stderr, "hotkey_latency: the key tap did not start\n");
        return 1;
    }

    std::vector<double> samples;
    int failures = 0;
    // The injector blocks in waitFor, so it has its own thread while this one runs the event loop.
    std::thread injector([&] {
        XTestKeyboard keys;
        // The modifiers stay down for the whole run, so each press of space completes the shortcut
        // by itself.
        keys.press("Control_L");
        keys.press("Shift_L");
        keys.sync();
        for (int i = 0; i < warmUp + presses; ++i) {
            // Taken before the injection, so the cost of sending the key is part of the sample.
            const auto injected = SteadyClock::now();
            keys.press("space");
            const auto pressed = edges.waitFor(true);
            keys.release("space");
            // Waited for even after a missed press, to keep one cycle's release from being taken
            // for the next one's.
            const auto released = edges.waitFor(false);
            if (!pressed || !released) {
                // Warm-up cycles count here too, and a missed release also discards the time of
                // its press.
                ++failures;
                continue;
            }
            if (i >= warmUp)
                samples.push_back(std::chrono::duration<double, std::milli>(*pressed - injected).count());
        }
        keys.release("Shift_L");
        keys.release("Control_L");
        keys.sync();
        // Queued, so that quit runs on the application's thread.
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    injector.join();
    // Stopped while edges, which the callbacks refer to, still exists.
    monitor->stop();

    if (samples.empty()) {
        std::fprintf(stderr, "hotkey_latency: no press reached the monitor\n");
        return 1;
    }
    std::printf("presses %zu\n", samples.size());
    std::printf("missed %d\n", failures);
    std::printf("min_ms %.3f\n", percentile(samples, 0));
    std::printf("median_ms %.3f\n", percentile(samples, 0.5));
    std::printf("max_ms %.3f\n", percentile(samples, 1));
    std::printf("p99_ms %.3f\n", percentile(samples, 0.99));
    return failures == 0 ? 0 : 1;
}
