// SPDX-License-Identifier: Apache-2.0

// The overlay cursor's cost per display frame on the X server of the session: the motion step, the window
// moves and the repaints, flushed to the server, for the orb resting beside a still pointer, trailing a
// moving one (with and without a caption), flying, and pointing at a target while typing its label. Frames
// are driven by a test clock as fast as they go; each scenario's median time per frame is compared with a
// baseline frame that moves the pointer and moves and repaints a plain see-through window of the orb's
// size, and with the 16.7 ms a frame lasts at 60 Hz.
// Run it inside a desktop session: ./dev bench cursor_frame
#include "ZorvikAction/cursor/OrbView.h"
#include "ZorvikAction/cursor/OverlaySurface.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikAction/cursor/linux/X11CursorDesktop.h"
#include "ZorvikAction/linux/X11SyntheticInput.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int frames = 1200;
constexpr double frameBudgetUs = 1e6 / 60;

// The least a moving overlay costs: a see-through window moved and repainted each frame.
class PlainWindow final : public QWidget {
public:
    PlainWindow()
    {
        OverlaySurface::makeOverlay(*this);
        resize(96, 96);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(OrbView::amber);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(rect()).center(), 8, 8);
    }
};

struct Cost {
    // Wall time, the display server's work included.
    double median = 0;
    double p90 = 0;
    // This thread's processor time: the cursor's own work, whatever else the machine does.
    double cpuMedian = 0;
};

double threadCpuUs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Microseconds per frame of `frame`, each followed by the event processing that paints and sends its
// requests, with a round trip to the server every frame so that its work is counted too. Medians and the
// 90th percentile: on a machine shared with other work the mean measures the others.
Cost perFrame(const std::function<void(int)>& frame)
{
    std::vector<double> times;
    std::vector<double> cpu;
    times.reserve(frames);
    cpu.reserve(frames);
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        const double cpuStart = threadCpuUs();
        frame(i);
        QCoreApplication::processEvents();
        QGuiApplication::sync();
        cpu.push_back(threadCpuUs() - cpuStart);
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times[times.size() / 2], times[times.size() * 9 / 10], cpu[cpu.size() / 2]};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != u"xcb") {
        std::fprintf(
            stderr, "cursor_frame: needs an X server (platform %s)\n", qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    Log::Capture quiet;

    X11SyntheticInput input;
    // The pointer goes round a circle, a few points a frame.
    const auto pointerAt
        = [](int i) { return QPointF(640 + 200 * std::cos(i * 0.05), 400 + 200 * std::sin(i * 0.05)); };

    PlainWindow plain;
    plain.show();
    QCoreApplication::processEvents();
    const Cost baseline = perFrame([&](int i) {
        input.warpPointer(pointerAt(i));
        plain.move((pointerAt(i) + QPointF(14 - 48, 14 - 48)).toPoint());
        plain.update();
    });
    plain.hide();

    ManualClock clock;
    auto desktop = std::make_shared<X11CursorDesktop>();
    ZorvikCursorWindow cursor(22, desktop, clock);
    const auto advance = [&](int) { clock.advance(std::chrono::milliseconds(17)); };

    input.warpPointer(QPointF(300, 300));
    cursor.startFollowing();
    clock.advance(std::chrono::seconds(3));
    QCoreApplication::processEvents();
    const Cost resting = perFrame(advance);

    const auto follow = [&](int i) {
        input.warpPointer(pointerAt(i));
        advance(i);
    };
    const Cost following = perFrame(follow);
    cursor.caption(QStringLiteral("Turn on the lights in the kitchen, please"), true);
    const Cost captioned = perFrame(follow);
    cursor.clearCaption();

    // One flight after another across the screen, each started afresh on arrival.
    int leg = 0;
    const auto flyOn = [&] {
        cursor.point(leg % 2 ? 1180 : 100, 150 + (leg % 3) * 250, QString(), false);
        ++leg;
    };
    flyOn();
    const Cost flying = perFrame([&](int i) {
        advance(i);
        if (cursor.mode() != ZorvikCursorWindow::Mode::flying) {
            cursor.clearPoints();
            flyOn();
        }
    });
    cursor.clearPoints();

    cursor.point(640, 400, QStringLiteral("Save the document under a new name"), true);
    while (cursor.mode() != ZorvikCursorWindow::Mode::pointing)
        clock.advance(std::chrono::milliseconds(17));
    const Cost pointing = perFrame(advance);
    cursor.clearPoints();

    const auto report = [&](const char* name, Cost cost) {
        std::printf("%s_us_per_frame %.1f (x%.2f the baseline, %.1f%% of a 60 Hz frame; 90th percentile %.1f); "
                    "own_cpu_us %.1f (x%.2f)\n",
            name, cost.median, cost.median / baseline.median, 100 * cost.median / frameBudgetUs, cost.p90,
            cost.cpuMedian, cost.cpuMedian / baseline.cpuMedian);
    };
    report("baseline", baseline);
    report("resting", resting);
    report("following", following);
    report("following_with_caption", captioned);
    report("flying", flying);
    report("pointing_and_typing", pointing);
    return 0;
}
