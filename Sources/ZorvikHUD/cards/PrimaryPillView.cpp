// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/PrimaryPillView.h"

#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDCurves.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/ZorvikDesign.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

// Draws a pill button and turns pointer events into motion. Three tweens hold the scale, the glow
// opacity and the glow radius: a scale change repaints, while a glow change goes through applyGlow
// into the drop shadow effect. Entering lifts the pill and arms a delayed loop that then drives
// both glow tweens; leaving stops that loop before the glow fades. Each pointer handler first
// checks onPress and hands the event to QWidget when it is empty.
constexpr double radius = 16;
constexpr double breathSeconds = 2.5;

} // namespace

PrimaryPillView::PrimaryPillView(const QString& title, QWidget* parent)
    : QWidget(parent)
    , caption(title)
    , glow(new QGraphicsDropShadowEffect(this))
    , scaleTween(
          1.0, [this](const QVariant&) { update(); }, this)
    , glowOpacityTween(
          0.0, [this](const QVariant&) { applyGlow(); }, this)
    , glowRadiusTween(
          0.0, [this](const QVariant&) { applyGlow(); }, this)
{
    setFont(ZorvikDesign::Typography::system(12.5, QFont::DemiBold));
    glow->setOffset(0, 0);
    // The effect starts switched off, matching the opacity tween's start at 0; applyGlow turns it
    // on once there is something to show.
    glow->setEnabled(false);
    // The widget takes ownership of the effect here, so it must not be deleted separately.
    setGraphicsEffect(glow);
    setAccessibleName(title);
    PressableWidget::install(staticMetaObject);

    // The breath: glow opacity 0.18 → 0.32 and radius 10 → 16, there and back, for as long as the pointer stays.
    breath.setStartValue(0.0);
    breath.setEndValue(1.0);
    // One loop covers the way there and the way back: 2.5 s × 2 × 1000 gives 5000 ms.
    breath.setDuration(int(breathSeconds * 2 * 1000));
    breath.setLoopCount(-1);
    connect(&breath, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double phase = value.toDouble();
        // Folds the phase into a triangle: 0.25 gives 0.5, 0.5 gives the peak of 1, and 0.75 gives
        // 0.5 again. Both ends of the loop give 0, so the restart does not show.
        const double there = phase < 0.5 ? phase * 2 : 2 - phase * 2;
        const double eased = HUDCurves::easeInOut().valueForProgress(there);
        glowOpacityTween.set(0.18 + 0.14 * eased);
        glowRadiusTween.set(10 + 6 * eased);
    });
}

void PrimaryPillView::setOnPress(std::function<void()> action)
{
    onPress = std::move(action);
    // An empty function counts as no action, so clearing the action also takes the hand cursor
    // away.
    if (onPress)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

double PrimaryPillView::titleWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(caption);
}

void PrimaryPillView::applyScale(double scale, double seconds, bool easeOut)
{
    scaleTween.to(scale, seconds, easeOut ? HUDCurves::easeOut() : HUDCurves::easeInOut());
}

void PrimaryPillView::glowTo(double opacity, double glowRadius, double seconds)
{
    glowOpacityTween.to(opacity, seconds, HUDCurves::easeInOut());
    glowRadiusTween.to(glowRadius, seconds, HUDCurves::easeInOut());
}

void PrimaryPillView::applyGlow()
{
    const double opacity = glowOpacityTween.value().toDouble();
    QColor color = HUDStateStyle::brandAccent();
    // The glow's strength lives in the colour's alpha, which must stay within 0…1.
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    glow->setColor(color);
    // A Gaussian of this radius spreads about twice as far as the layer shadow's radius.
    glow->setBlurRadius(glowRadiusTween.value().toDouble() * 2);
    // Below this threshold the glow is invisible, so the effect is switched off and the pill is
    // drawn without a shadow pass.
    glow->setEnabled(opacity > 0.001);
}

void PrimaryPillView::startBreath()
{
    breathing = true;
    // Stopping first makes the next start run from phase 0, where the glow is 0.18 and 10, the
    // same values the lift ends on. The handover therefore has no jump.
    breath.stop();
    // The breath begins once the lift has settled.
    QTimer::singleShot(600, this, [this] {
        // The pointer may have left during the 600 ms wait, so both flags are read again when the
        // timer fires.
        if (breathing && hovered)
            breath.start();
    });
}

void PrimaryPillView::stopBreath()
{
    breathing = false;
    breath.stop();
}

void PrimaryPillView::enterEvent(QEnterEvent* event)
{
    if (!onPress) {
        QWidget::enterEvent(event);
        return;
    }
    hovered = true;
    // The lift and its glow both take 0.6 s, the same span that startBreath waits.
    applyScale(1.03, 0.6, false);
    glowTo(0.18, 10, 0.6);
    startBreath();
}

void PrimaryPillView::leaveEvent(QEvent* event)
{
    if (!onPress) {
        QWidget::leaveEvent(event);
        return;
    }
    hovered = false;
    // The loop has to stop before the fade below, or its next tick would set the glow tweens back
    // to breathing values.
    stopBreath();
    applyScale(1.0, 0.3, false);
    glowTo(0, 0, 0.3);
}

void PrimaryPillView::mousePressEvent(QMouseEvent* event)
{
    // QWidget's own handler ignores the press, which lets it travel on to the parent widget.
    if (!onPress || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    applyScale(0.97, 0.12, true);
    event->accept();
}

void PrimaryPillView::mouseMoveEvent(QMouseEvent* event)
{
    if (!onPress || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    // While the button is held, the pill follows the pointer: 0.97 inside, and on leaving the
    // bounds it springs back to 1.03 if still marked as hovered or to 1.0 if not.
    applyScale(inside ? 0.97 : (hovered ? 1.03 : 1.0), 0.12, true);
    event->accept();
}

void PrimaryPillView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!onPress || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    applyScale(hovered ? 1.03 : 1.0, 0.12, true);
    event->accept();
    // Only a release inside the bounds counts as a click, so dragging off the pill before letting
    // go cancels it. The action runs last, after the scale and the event are dealt with.
    if (rect().contains(event->position().toPoint()))
        perform(onPress);
}

bool PrimaryPillView::accessibilityPerformPress()
{
    // Takes the same route as a click but leaves the scale alone.
    return perform(onPress);
}

void PrimaryPillView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPointF centre = bounds.center();
    const double scale = scaleTween.value().toDouble();
    // Moving the origin to the centre and back makes the scale act around the middle instead of
    // the top left corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    QPainterPath back;
    // Half a point of inset keeps the 1-point outline, which straddles its path, inside the bounds
    // at scale 1.
    back.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QLinearGradient fill(bounds.topLeft(), bounds.bottomLeft());
    fill.setColorAt(0, HUDStateStyle::accentStrong());
    fill.setColorAt(1, HUDStateStyle::brandAccent());
    painter.fillPath(back, fill);
    painter.setPen(QPen(HUDCardPalette::accentLine(), 1));
    painter.drawPath(back);

    painter.setFont(font());
    painter.setPen(HUDCardPalette::onAccent());
    const QFontMetricsF metrics(font());
    // Leaves 4 points free on each side; a pill narrower than 8 points gets a width of 0, not a
    // negative one.
    const QString shown = metrics.elidedText(caption, Qt::ElideRight, std::max(0.0, bounds.width() - 8));
    const double advance = metrics.horizontalAdvance(shown);
    // drawText takes a baseline, so the top of the centred line is found first and the ascent
    // added to it.
    painter.drawText(QPointF(centre.x() - advance / 2, centre.y() - metrics.height() / 2 + metrics.ascent()), shown);
}
