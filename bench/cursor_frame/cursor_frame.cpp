// The overlay cursor's cost per display frame on the X server of the session: the motion step, the window
// moves and the repaints, flushed to the server, for the orb resting beside a still pointer, trailing a
// moving one (with and without a caption), flying, and pointing at a target while typing its label. Frames
// are driven by a test clock as fast as they go; each scenario's time per frame is compared with a
// baseline frame that moves the pointer and moves and repaints a plain see-through window of the orb's
// size, and with the 16.7 ms a frame lasts at 60 Hz.
// Run it inside a desktop session: ./dev bench cursor_frame
#include "ZorvikAction/OrbView.h"
#include "ZorvikAction/OverlaySurface.h"
#include "ZorvikAction/ZorvikCursorWindow.h"
#include "ZorvikAction/linux/X11CursorDesktop.h"
#include "ZorvikAction/linux/X11SyntheticInput.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <functional>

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

// Microseconds per frame of `frame`, each followed by the event processing that paints and flushes.
double perFrame(const std::function<void(int)>& frame)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        frame(i);
        QCoreApplication::processEvents();
    }
    QGuiApplication::sync();
    return double(timer.nsecsElapsed()) / 1000.0 / frames;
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
    const double baseline = perFrame([&](int i) {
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
    const double resting = perFrame(advance);

    const auto follow = [&](int i) {
        input.warpPointer(pointerAt(i));
        advance(i);
    };
    const double following = perFrame(follow);
    cursor.caption(QStringLiteral("Turn on the lights in the kitchen, please"), true);
    const double captioned = perFrame(follow);
    cursor.clearCaption();

    // One flight after another across the screen, each started afresh on arrival.
    int leg = 0;
    const auto flyOn = [&] {
        cursor.point(leg % 2 ? 1180 : 100, 150 + (leg % 3) * 250, QString(), false);
        ++leg;
    };
    flyOn();
    const double flying = perFrame([&](int i) {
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
    const double pointing = perFrame(advance);
    cursor.clearPoints();

    const auto report = [&](const char* name, double us) {
        std::printf("%s_us_per_frame %.1f (x%.2f the baseline, %.1f%% of a 60 Hz frame)\n", name, us, us / baseline,
            100 * us / frameBudgetUs);
    };
    std::printf(
        "baseline_us_per_frame %.1f (the pointer and a plain overlay moved, the overlay repainted)\n", baseline);
    report("resting", resting);
    report("following", following);
    report("following_with_caption", captioned);
    report("flying", flying);
    report("pointing_and_typing", pointing);
    return 0;
}
