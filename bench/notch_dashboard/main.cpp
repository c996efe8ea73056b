// SPDX-License-Identifier: Apache-2.0

// What the notch dashboard costs while its meter runs (60 times a second): one whole frame of the view,
// collapsed and open, and the part of a frame that a meter tick asks to repaint. Each is reported against a
// flat fill of the same window measured in the same run.

#include "ZorvikHUD/design/HUDWave.h"
#include "ZorvikHUD/notch/NotchDashboardLayout.h"
#include "ZorvikHUD/notch/NotchDashboardView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <cstdio>

namespace {

template<typename Work> double nanosecondsPer(int rounds, Work work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        work(i);
    return double(timer.nsecsElapsed()) / rounds;
}

// A plain widget of the dashboard's size that only fills itself: the floor of any frame.
class Flat : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

// Where a meter tick's repaint lands: the bars at their tallest, as the view lays them out.
QRegion meterRegion(const NotchDashboardView& view)
{
    std::array<double, HUDWave::barCount> tallest;
    tallest.fill(HUDWave::maxHeight);
    QRectF area;
    for (const QRectF& bar : NotchDashboardLayout::meterBars(tallest, view.display(), view.shape(), view.isExpanded()))
        area = area.united(bar);
    return QRegion(area.toAlignedRect().adjusted(-2, -2, 2, 2));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    const NotchDisplayGeometry display {QRectF(0, 0, 1280, 800), 0, std::nullopt, std::nullopt};
    NotchDashboardView view(display);
    view.resize(NotchDashboardView::viewSize);
    Flat flat;
    flat.resize(NotchDashboardView::viewSize);
    QImage target(NotchDashboardView::viewSize, QImage::Format_ARGB32_Premultiplied);

    constexpr int frames = 200;
    const auto frame = [&target](QWidget& widget, const QRegion& region) {
        return nanosecondsPer(frames,
            [&](int) { widget.render(&target, region.boundingRect().topLeft(), region, QWidget::DrawChildren); });
    };
    const QRegion whole(QRect(QPoint(), NotchDashboardView::viewSize));
    const double floor = frame(flat, whole);

    for (const bool open : {false, true}) {
        view.setExpanded(open, false);
        view.apply(HUD::State::listening);
        if (open)
            view.setCaption(QStringLiteral("what is on my calendar tomorrow"));
        frame(view, whole); // warm the glyph caches
        const double full = frame(view, whole);
        const QRegion meter = meterRegion(view);
        const double tick = frame(view, meter);
        std::printf("%s: whole view %.2f ms (flat fill %.2f ms, ratio %.1f); meter tick %.3f ms over %d x %d points "
                    "(%.2f of a whole view, %.1f %% of a 60 Hz frame)\n",
            open ? "open, listening" : "collapsed, listening", full / 1e6, floor / 1e6, full / floor, tick / 1e6,
            meter.boundingRect().width(), meter.boundingRect().height(), tick / full, tick / 16'666'667.0 * 100);
    }
    return 0;
}
