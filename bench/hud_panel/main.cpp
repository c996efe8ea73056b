// SPDX-License-Identifier: Apache-2.0

// What the native panel costs while it moves: the meter formula (60 times a second), one frame of the panel
// drawn at its hovered size, and reading a card list from the brain (every 0.7 s). Each is reported against a
// baseline measured in the same run.

#include "ZorvikHUD/design/HUDWave.h"
#include "ZorvikHUD/native/NativeHUDFeeds.h"
#include "ZorvikHUD/native/NativeHUDView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace {

// Writes to a volatile cannot be dropped, which keeps the compiler from removing the measured work
// as unused.
volatile double sink = 0;

// Returns the mean, with the loop's own cost included. The round number is passed on so that the
// work can vary its input.
template<typename Work> double nanosecondsPer(int rounds, Work work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        work(i);
    return double(timer.nsecsElapsed()) / rounds;
}

// Ids repeat after 40 cards: in a list of 50, the last ten carry the ids card-0 to card-9 again.
// Every third card is proposed and the others are pending.
QByteArray cardList(int count)
{
    QJsonArray cards;
    for (int i = 0; i < count; ++i) {
        cards.append(QJsonObject {{"id", QStringLiteral("card-%1").arg(i % 40)}, {"title", "Reply to the thread"},
            {"state", i % 3 == 0 ? "proposed" : "pending"}, {"app", "gmail"},
            {"fields",
                QJsonArray {QJsonObject {{"label", "To"}, {"value", "ann@example.com"}},
                    QJsonObject {{"label", "Tags"}, {"kind", "chips"}, {"values", QJsonArray {"work", "soon"}}}}},
            {"action_url", "https://mail.example.com/t/1"}, {"action_label", "Open"}});
    }
    return QJsonDocument(QJsonObject {{"cards", cards}}).toJson(QJsonDocument::Compact);
}

// A plain widget of the panel's size that only fills itself: the floor of any frame.
class Flat : public QWidget {
protected:
    // The temporary painter is destroyed at the end of the statement, which ends the painting
    // before the event returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    constexpr int waveRounds = 2'000'000;
    // Time advances 16 ms a call, about one frame at 60 Hz, so the formula is measured over
    // changing input.
    const double wave = nanosecondsPer(
        waveRounds, [](int i) { sink = sink + HUDWave::heights(HUD::State::speaking, i * 0.016, 0.5)[3]; });
    // The baseline computes one sine per bar, with a phase that shifts from bar to bar.
    const double sines = nanosecondsPer(waveRounds, [](int i) {
        double sum = 0;
        for (int bar = 0; bar < HUDWave::barCount; ++bar)
            sum += std::sin(i * 0.016 + bar);
        sink = sink + sum;
    });
    // 16'666'667 ns is one frame at 60 Hz, so a call of 500 ns would print as 0.0030 %.
    std::printf("meter formula: %.0f ns a call; 7 plain sines %.0f ns (ratio %.2f); %.4f %% of a 60 Hz frame\n", wave,
        sines, wave / sines, wave / 16'666'667.0 * 100);

    NativeHUDView view;
    // The view, the flat widget and the image share one size, so the ratio compares equal areas.
    view.resize(501, 620);
    view.setHovering(true);
    view.apply(HUD::State::listening);
    view.setCaption(QStringLiteral("what is on my calendar tomorrow"));
    Flat flat;
    flat.resize(501, 620);
    QImage target(501, 620, QImage::Format_ARGB32_Premultiplied);
    constexpr int frames = 400;
    // render() paints straight into the image, so neither widget has to be shown. Passing the
    // region's own top left as the offset puts a partial region where it would lie in the full
    // picture.
    const auto frame = [&target](QWidget& widget, const QRegion& region) {
        return nanosecondsPer(frames,
            [&](int) { widget.render(&target, region.boundingRect().topLeft(), region, QWidget::DrawChildren); });
    };
    const QRegion whole(0, 0, 501, 620);
    // Computed after the state and caption are set, so the area matches the layout being drawn.
    const QRegion meter(NativeHUDView::meterArea(501, view.layoutMetrics()));
    frame(view, whole); // warm the glyph caches
    const double panel = frame(view, whole);
    const double meterFrame = frame(view, meter);
    const double floor = frame(flat, whole);
    std::printf("whole panel (hovered, listening): %.2f ms; flat fill of the window %.2f ms (ratio %.2f)\n",
        panel / 1e6, floor / 1e6, panel / floor);
    std::printf("meter frame (what 60 Hz repaints): %.3f ms, %.2f of a whole panel; %.1f %% of a 60 Hz frame\n",
        meterFrame / 1e6, meterFrame / panel, meterFrame / 16'666'667.0 * 100);

    // Built once, outside the timed work, so both readings parse the same bytes.
    const QByteArray body = cardList(50);
    constexpr int reads = 2000;
    const double decode = nanosecondsPer(
        reads, [&](int) { sink = sink + NativeHUDFeeds::latest(NativeHUDFeeds::decodeCards(body)).size(); });
    // Parses without decoding any cards, so the ratio shows what the feed code adds to plain JSON
    // parsing.
    const double parse
        = nanosecondsPer(reads, [&](int) { sink = sink + QJsonDocument::fromJson(body).object().size(); });
    // The cast makes the size match %lld on platforms where qsizetype is a different type.
    std::printf("card list of 50 (%lld bytes): %.1f us to read; JSON parse alone %.1f us (ratio %.2f)\n",
        static_cast<long long>(body.size()), decode / 1e3, parse / 1e3, decode / parse);
    return 0;
}
