// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/MissionCardView.h"

#include "ZorvikHUD/cards/TickPulse.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikHUD/design/HUDShapes.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/ZorvikDesign.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

const QString dash = QStringLiteral(" \u2014 ");

// Fills and outlines the card's rounded surface. The half-point inset keeps the 1-point border
// inside the bounds.
void paintCardChrome(QPainter& painter, const QRectF& bounds)
{
    QPainterPath shape;
    shape.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, HUDCardPalette::surface());
    painter.setPen(QPen(HUDCardPalette::border(), 1));
    painter.drawPath(shape);
}

} // namespace

// Puts the ticks 15 points apart from the left, the count against the right margin, and the track
// in what remains between them. At width 300 with three steps and a count 20 wide, ticks start at
// 12, 27 and 42, the count at 268, and the track runs from 57 for 204 points, stopping 7 short of
// the count. When the ticks leave no room the track's width is 0.
MissionCardView::Layout MissionCardView::layoutFor(double width, int stepCount, QSizeF countSize)
{
    Layout layout;
    layout.request = QRectF(12, 12, width - 24, 16);
    for (int i = 0; i < stepCount; ++i)
        layout.ticks.append(QRectF(12 + 15.0 * i, 38, 8, 8));
    layout.count = QRectF(
        width - 12 - countSize.width(), 36 + (12 - countSize.height()) / 2, countSize.width(), countSize.height());
    const double trackX = 12 + 15.0 * stepCount;
    layout.track = QRectF(trackX, 41.5, std::max(layout.count.left() - trackX - 7, 0.0), 1);
    layout.now = QRectF(12, 56, width - 24, 18);
    return layout;
}

QString MissionCardView::planningLine(int count)
{
    return QStringLiteral("Planning") + dash + QString::number(count) + QStringLiteral(" step")
        + (count == 1 ? QString() : QStringLiteral("s"));
}

MissionCardView::MissionCardView(const QString& requestText, const QList<AgentStep>& plan, QWidget* parent)
    : CardView(parent)
    , request(new HUDLabel(requestText.isEmpty() ? QStringLiteral("On it.") : requestText,
          ZorvikDesign::Typography::voice(12.5), HUDCardPalette::text3(), this))
    , now(new HUDLabel(QString(), ZorvikDesign::Typography::system(13.5, QFont::Medium), HUDCardPalette::text(), this))
    , count(new HUDLabel(QString(), ZorvikDesign::Typography::monospaced(9.5), HUDCardPalette::text3(), this))
    , pulse(new QVariantAnimation(this))
{
    // The steps must be in place before `setCount` and `planningLine`, which both read how many
    // there are.
    for (const AgentStep& step : plan)
        steps.append(Step {step.id, step.title});
    // `font()` returns a copy, so the spaced font has to be set back on the label. This comes
    // before `setCount`, whose layout measures the label with it.
    QFont countFont = count->font();
    countFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.95);
    count->setFont(countFont);
    setCount();
    now->setText(planningLine(int(steps.size())));

    // The animation is only prepared here; `updatePulse` starts it once a step pulses.
    pulse->setStartValue(0.0);
    pulse->setEndValue(1.0);
    pulse->setDuration(int(TickPulse::halfPeriodSeconds * 2 * 1000));
    pulse->setLoopCount(-1);
    connect(pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulsePhase = value.toDouble();
        update();
    });
}

// Finds the first step with this id, or -1. `stepStart` and `stepResult` ignore an id outside the
// plan on that answer.
qsizetype MissionCardView::indexOf(const QString& id) const
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps[i].id == id)
            return i;
    }
    return -1;
}

// Shows resolved steps over the total, such as "1/3", never more than the total. The count is
// right-aligned, so a change in its width moves it and the end of the track; the layout is
// therefore redone at once.
void MissionCardView::setCount()
{
    const qsizetype total = steps.size();
    count->setText(
        QString::number(std::min<qsizetype>(resolvedIDs.size(), total)) + QLatin1Char('/') + QString::number(total));
    resizeEvent(nullptr);
}

// One animation serves all ticks: it runs while at least one step pulses and stops with the last.
// The closing repaint is needed because a stopped animation no longer triggers one, and the tick's
// new state would otherwise stay unseen.
void MissionCardView::updatePulse()
{
    const bool any = std::any_of(steps.begin(), steps.end(), [](const Step& step) { return step.pulsing; });
    if (any && pulse->state() != QAbstractAnimation::Running)
        pulse->start();
    else if (!any)
        pulse->stop();
    update();
}

// Marks the step as running and names it by its place in the plan, counted from 1: the second of
// three reads "Step 2/3" followed by its title. Other running steps are left alone, so several can
// pulse together.
void MissionCardView::stepStart(const QString& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    steps[index].state = TickState::running;
    steps[index].pulsing = true;
    now->setText(QStringLiteral("Step ") + QString::number(index + 1) + QLatin1Char('/') + QString::number(steps.size())
        + dash + steps[index].title);
    updatePulse();
}

// Settles the tick by `ok`, but both outcomes count as resolved, so a failed step also advances
// the count. The line of text stays as it was until the next start or `done`.
void MissionCardView::stepResult(const QString& id, bool ok)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    steps[index].pulsing = false;
    steps[index].state = ok ? TickState::succeeded : TickState::failed;
    resolvedIDs.insert(id);
    setCount();
    updatePulse();
}

// Stops the pulsing but leaves each tick's state, so a step without a result keeps its waiting or
// running look. A summary replaces the default wording; the colour follows `ok` either way.
void MissionCardView::done(bool ok, const QString& summary)
{
    for (Step& step : steps)
        step.pulsing = false;
    now->setText(!summary.isEmpty() ? summary : (ok ? QStringLiteral("Fetched.") : QStringLiteral("Stopped.")));
    now->setColor(ok ? HUDCardPalette::good() : HUDCardPalette::bad());
    updatePulse();
}

QString MissionCardView::requestText() const
{
    return request->text();
}

QString MissionCardView::nowText() const
{
    return now->text();
}

QColor MissionCardView::nowColor() const
{
    return now->color();
}

QString MissionCardView::countText() const
{
    return count->text();
}

MissionCardView::TickState MissionCardView::tickState(int index) const
{
    // `value` returns a default step for an index out of range, where `[]` would require a valid
    // one. `tickPulses` relies on the same.
    return steps.value(index).state;
}

bool MissionCardView::tickPulses(int index) const
{
    return steps.value(index).pulsing;
}

// Also called directly with null after a count change, so it must not read the event. It stores
// the tick and track rectangles that `paintEvent` draws from.
void MissionCardView::resizeEvent(QResizeEvent*)
{
    const Layout layout = layoutFor(width(), int(steps.size()), count->naturalSize());
    request->setGeometry(HUDShapes::pixels(layout.request));
    count->setGeometry(HUDShapes::pixels(layout.count));
    now->setGeometry(HUDShapes::pixels(layout.now));
    tickRects = layout.ticks;
    trackRect = layout.track;
    update();
}

void MissionCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCardChrome(painter, rect());

    // The track fades from the last tick towards the count.
    QLinearGradient track(trackRect.topLeft(), trackRect.topRight());
    track.setColorAt(0, HUDCardPalette::borderStrong());
    track.setColorAt(1, Qt::transparent);
    painter.fillRect(trackRect, track);

    // Bounded by both lists, because the rectangles date from the last layout and the steps are
    // kept separately.
    for (qsizetype i = 0; i < steps.size() && i < tickRects.size(); ++i) {
        const QRectF tick = tickRects[i];
        const Step& step = steps[i];
        switch (step.state) {
        case TickState::waiting:
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(HUDCardPalette::borderControl(), 1.5));
            painter.drawEllipse(tick.adjusted(0.75, 0.75, -0.75, -0.75));
            break;
        case TickState::running:
            painter.setBrush(HUDCardPalette::accentGlow());
            painter.setPen(QPen(HUDStateStyle::brandAccent(), 1.5));
            painter.drawEllipse(tick.adjusted(0.75, 0.75, -0.75, -0.75));
            break;
        case TickState::succeeded:
        case TickState::failed:
            painter.setPen(Qt::NoPen);
            painter.setBrush(step.state == TickState::succeeded ? HUDCardPalette::good() : HUDCardPalette::bad());
            // Settled ticks have no pen and fill the full 8 points. The rings above are inset by
            // 0.75 for their 1.5 pen, so they end up the same size.
            painter.drawEllipse(tick);
            break;
        }
        // Drawn after the tick so the pulse lies over it, using the phase shared by all pulsing
        // steps.
        if (step.pulsing)
            TickPulse::paint(painter, tick, pulsePhase);
    }
}
