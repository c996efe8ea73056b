// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/classic/NotchHUDView.h"

#include "ZorvikHUD/classic/HUDPalette.h"
#include "ZorvikHUD/design/HUDCurves.h"
#include "ZorvikHUD/design/HUDShapes.h"
#include "ZorvikHUD/design/ZorvikDesign.h"
#include "ZorvikKit/Text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {

// Draws a black pill hanging from the top of a screen, with a glowing orb, a spinner ring, four
// bars and an optional caption. Looping and one-shot animations write plain fields such as breath,
// barProgress and palette, then ask for a repaint; paintEvent combines those fields with the
// rectangles from geometryFor. applyMotion sets breathing, bars and spinner together, while
// refreshLayout picks a screen and fits the window to the caption. A new caption therefore needs
// refreshLayout before the window changes width.
constexpr double orbX = 26;
constexpr double orbSize = 20;
constexpr double captionX = 81;
constexpr double captionTrail = 16;
constexpr double widestCaption = 460;
constexpr double barRest = 0.22;

// A cycle of `half` seconds there and `half` back, as the phase 0…1 of one whole cycle, eased both ways.
double pingPong(double phase)
{
    // Rises to 1 at phase 0.5 and falls back: 0.25 and 0.75 both give 0.5 before easing.
    const double there = phase < 0.5 ? phase * 2 : 2 - phase * 2;
    static const QEasingCurve curve = HUDCurves::easeInOut();
    return curve.valueForProgress(std::clamp(there, 0.0, 1.0));
}

QColor blended(const QColor& color, const QColor& toward, double amount)
{
    // Mixes each channel in a straight line, so 0 keeps the colour and 1 gives the other one.
    // Alpha stays that of the first colour.
    return QColor::fromRgbF(float(color.redF() + (toward.redF() - color.redF()) * amount),
        float(color.greenF() + (toward.greenF() - color.greenF()) * amount),
        float(color.blueF() + (toward.blueF() - color.blueF()) * amount), color.alphaF());
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The result is neither started nor given a duration; the caller must do both. The parent owns the
// animation and is also the connection's context, so the callback is dropped when the parent goes.
QVariantAnimation* looping(QObject* parent, std::function<void(double)> apply)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setLoopCount(-1);
    QObject::connect(animation, &QVariantAnimation::valueChanged, parent,
        [apply = std::move(apply)](const QVariant& value) { apply(value.toDouble()); });
    return animation;
}

} // namespace

NotchHUDView::Geometry NotchHUDView::geometryFor(QSizeF viewSize, bool hasCaption)
{
    Geometry g;
    // The margin surrounds the pill on both sides, and a view smaller than its margins gives a
    // size of 0. Apart from the pill itself, the rectangles and points below are measured from the
    // pill's top left corner.
    const double w = std::max(0.0, viewSize.width() - 2 * margin);
    const double h = std::max(0.0, viewSize.height() - 2 * margin);
    const double mid = h / 2;
    g.pill = QRectF(margin, margin, w, h);
    // The corner radius is capped at half the height so that a low pill keeps a valid shape.
    g.mask = HUDShapes::hanging(QRectF(0, 0, w, h), std::min(15.0, h / 2));
    g.orbCentre = QPointF(orbX, mid);
    g.spinner = QRectF(orbX - 16, mid - 16, 32, 32);
    for (int i = 0; i < 4; ++i)
        g.barCentres.append(QPointF(47.5 + 7 * i, mid));
    // A bare pill of 92 points gives 92 − 81 − 16 = −5, which becomes 0, so it has no room for a
    // caption even when there is text.
    const double captionWidth = std::max(0.0, w - captionX - captionTrail);
    if (hasCaption && captionWidth >= 2)
        g.caption = QRectF(captionX, mid - 8.5, captionWidth, 17);
    // These points are fractions of the pill's size, so an empty pill has to be left out to avoid
    // dividing by zero.
    if (w > 0 && h > 0)
        g.glow = std::pair(QPointF(orbX / w, mid / h), QPointF(orbX / w + 0.55, mid / h + 0.9));
    return g;
}

double NotchHUDView::pillWidthFor(std::optional<double> captionWidth)
{
    if (!captionWidth)
        return 92;
    // Rounding up keeps a fractional text width from being cut short. A caption of 100.2 points
    // gives 101 + 81 + 16 = 198, and the widest pill is 460 + 97 = 557.
    return std::min(std::ceil(*captionWidth), widestCaption) + captionX + captionTrail;
}

QRect NotchHUDView::windowFrame(const HUDScreen& screen, double pillWidth)
{
    // The window is wider than the pill by a margin on each side, and centring the window centres
    // the pill too.
    const double width = pillWidth + 2 * margin;
    const double x = screen.frame.x() + screen.frame.width() / 2.0 - width / 2;
    // The pill's body reaches 3 points above the foot of the housing band (above the top edge without one),
    // so its top is never seen, and hangs 39 points below it.
    const double y = screen.frame.top() + screen.safeAreaTop - 3 - margin;
    return QRect(qRound(x), qRound(y), qRound(width), int(windowHeight));
}

NotchHUDView::NotchHUDView(const QString& caption, HUDScreens& screens, QWidget* parent)
    : QWidget(parent)
    , screens(screens)
    , captionText(caption)
    , captionFace(ZorvikDesign::Typography::system(12.5, QFont::Medium))
    , palette(HUDPalette::blue())
    , paletteGoal(HUDPalette::blue())
    , paletteAnimation(new QVariantAnimation(this))
    , breathAnimation(looping(this,
          [this](double phase) {
              // Phase 0 gives breatheFrom and phase 0.5 gives breatheTo, both read afresh from
              // currentMotion on each tick.
              breath
                  = currentMotion.breatheFrom + (currentMotion.breatheTo - currentMotion.breatheFrom) * pingPong(phase);
              update();
          }))
    , spinAnimation(looping(this,
          [this](double phase) {
              // A negative angle turns the ring anticlockwise.
              spinnerAngle = -360 * phase;
              update();
          }))
    , spinnerFade(new QVariantAnimation(this))
    , coreAnimation(new QVariantAnimation(this))
    , barsRest(new QVariantAnimation(this))
    , frameAnimation(new QPropertyAnimation(this, "geometry", this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    resize(92, 42);
    connect(paletteAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        palette = value.value<QColor>();
        update();
    });
    connect(spinnerFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        spinnerOpacity = value.toDouble();
        update();
    });
    connect(coreAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        coreScale = value.toDouble();
        update();
    });
    // Each tick moves the bars from where they now stand, not from a stored start, so the fade can
    // begin at any point of a swing. At t = 1 they land exactly on the rest values.
    connect(barsRest, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        for (double& bar : barProgress)
            bar = bar + (barRest - bar) * t;
        barOpacity = barOpacity + (0.4 - barOpacity) * t;
        update();
    });
    for (int i = 0; i < 4; ++i) {
        barAnimations[i] = looping(this, [this, i](double phase) {
            const double weight = barWeights[std::size_t(i) % barWeights.size()];
            // The cap keeps a bar within its full height. Weight 1 and amplitude 1 give 0.78 +
            // 0.22 = 1, and amplitude 0 leaves the bar at rest height.
            const double top = std::min(weight * currentMotion.barsAmplitude * 0.78 + barRest, 1.0);
            barProgress[i] = barRest + (top - barRest) * pingPong(phase);
            update();
        });
    }
    // Gives the bars their rest height for a first paint that comes before any motion is applied.
    barProgress.fill(barRest);
    spinAnimation->setDuration(1100);
    spinAnimation->setEasingCurve(QEasingCurve::Linear);
}

NotchHUDView::~NotchHUDView() = default;

double NotchHUDView::pillWidth(const QString& text) const
{
    // Surrounding spaces do not widen the pill, and a caption of spaces alone gets the bare width.
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return pillWidthFor(std::nullopt);
    return pillWidthFor(QFontMetricsF(captionFace).horizontalAdvance(trimmed));
}

bool NotchHUDView::captionShown() const
{
    // Asks the current size, not the text alone, so the answer can still be false while the window
    // is growing.
    return geometryFor(size(), !captionText.isEmpty()).caption.has_value();
}

void NotchHUDView::setCaption(const QString& text)
{
    // Only the text changes here; the window keeps its width.
    captionText = text;
    update();
}

std::optional<HUDScreen> NotchHUDView::anchorScreen() const
{
    // A notched screen wins even if the window is now on another one. After it come the screen
    // under the window's centre, the main screen and finally the first in the list.
    if (std::optional<HUDScreen> notched = screens.notchedScreen())
        return notched;
    const QList<HUDScreen> all = screens.screens();
    // The window's own screen: the one holding its centre.
    for (const HUDScreen& screen : all) {
        if (screen.frame.contains(geometry().center()))
            return screen;
    }
    if (std::optional<HUDScreen> main = screens.mainScreen())
        return main;
    if (!all.isEmpty())
        return all.first();
    return std::nullopt;
}

void NotchHUDView::refreshLayout(bool animated)
{
    const std::optional<HUDScreen> screen = anchorScreen();
    // With no screen to hang from, the window stays where it is.
    if (!screen)
        return;
    const QRect frame = windowFrame(*screen, pillWidth(captionText));
    // A running resize must end first, or its next tick would overwrite the geometry set below.
    frameAnimation->stop();
    if (animated && isVisible()) {
        frameAnimation->setDuration(320);
        frameAnimation->setEasingCurve(HUDCurves::easeInOut());
        // Starting from the present geometry lets a resize that was cut short carry on without a
        // jump.
        frameAnimation->setStartValue(geometry());
        frameAnimation->setEndValue(frame);
        frameAnimation->start();
    } else {
        setGeometry(frame);
    }
    update();
}

void NotchHUDView::applyPalette(const QColor& color, bool animated)
{
    // The goal is recorded at once, while palette holds the colour being drawn and may lag behind
    // it.
    paletteGoal = color;
    paletteAnimation->stop();
    if (!animated) {
        palette = color;
        update();
        return;
    }
    // Starts from the colour now on screen, so a change in mid-blend does not flash back to the
    // old hue.
    paletteAnimation->setStartValue(palette);
    paletteAnimation->setEndValue(color);
    paletteAnimation->setDuration(500);
    paletteAnimation->start();
}

void NotchHUDView::applyMotion(const HUDMotion& motion)
{
    currentMotion = motion;
    breathAnimation->stop();
    // breatheDuration is one way, so a value of 1.2 s gives a loop of 2400 ms. The floor of 1
    // keeps a zero duration from making an endless loop with no length.
    breathAnimation->setDuration(std::max(1, int(std::lround(motion.breatheDuration * 2 * 1000))));
    breath = motion.breatheFrom;
    breathAnimation->start();
    animateBars(motion.barsActive, motion.barsAmplitude, motion.barsPeriod);
    animateSpinner(motion.spinning);
}

void NotchHUDView::animateBars(bool active, double amplitude, double period)
{
    // Stored before any bar starts, because the bar callbacks read the amplitude from
    // currentMotion.
    currentMotion.barsActive = active;
    currentMotion.barsAmplitude = amplitude;
    currentMotion.barsPeriod = period;
    for (QVariantAnimation* animation : barAnimations)
        animation->stop();
    // The rest fade and the bar loops write the same barProgress values, so one must be stopped
    // before the other runs.
    barsRest->stop();
    if (!active) {
        barsRest->setStartValue(0.0);
        barsRest->setEndValue(1.0);
        barsRest->setDuration(300);
        barsRest->start();
        return;
    }
    barOpacity = 0.92;
    for (int i = 0; i < 4; ++i) {
        const double weight = barWeights[std::size_t(i) % barWeights.size()];
        // The weight also sets the pace: with a period of 0.5 s, weight 1 takes 500 ms each way,
        // and weight 0.6 takes 0.9 × 500 = 450 ms. The bars drift out of step as a result.
        const int half = std::max(1, int(std::lround((0.25 * weight + 0.75) * period * 1000)));
        QVariantAnimation* animation = barAnimations[i];
        animation->setDuration(2 * half);
        // The start has to come before the time offset, because starting a stopped animation
        // rewinds it to 0.
        animation->start();
        // Each bar runs ahead of the one before it.
        animation->setCurrentTime(int(std::lround(130.0 * i)) % (2 * half));
    }
}

void NotchHUDView::animateSpinner(bool on)
{
    spinnerOn = on;
    spinnerFade->stop();
    // Fades from the present opacity, so switching on and off quickly does not make the ring jump.
    spinnerFade->setStartValue(spinnerOpacity);
    spinnerFade->setEndValue(on ? 1.0 : 0.0);
    spinnerFade->setDuration(300);
    spinnerFade->start();
    spinAnimation->stop();
    // When switched off, the ring stands still at angle 0 while it fades out.
    spinnerAngle = 0;
    if (on)
        spinAnimation->start();
}

void NotchHUDView::setCoreScale(double scale)
{
    coreGoal = scale;
    coreAnimation->stop();
    // A new goal takes over from the size now drawn, so calls closer together than 90 ms still
    // move smoothly.
    coreAnimation->setStartValue(coreScale);
    coreAnimation->setEndValue(scale);
    coreAnimation->setDuration(90);
    coreAnimation->start();
}

double NotchHUDView::barScale(int index) const
{
    // The index runs from 0 to 3, left to right.
    return barProgress[std::size_t(index)];
}

void NotchHUDView::paintEvent(QPaintEvent*)
{
    const Geometry g = geometryFor(size(), !captionText.isEmpty());
    if (g.pill.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the origin is the pill's corner, which the mask, orb, bars and caption all rely
    // on.
    painter.translate(g.pill.topLeft());
    // The clip keeps the glow and the orb's halo from spilling past the pill's edge.
    painter.setClipPath(g.mask);
    painter.fillPath(g.mask, Qt::black);

    if (g.glow) {
        // The glow radiates from the orb across an ellipse reaching 55 % of the width and 90 % of the height.
        const double w = g.pill.width();
        const double h = g.pill.height();
        const double rx = 0.55 * w;
        const double ry = 0.9 * h;
        painter.save();
        painter.translate(g.orbCentre);
        // Squashing the vertical axis turns the circular gradient into the ellipse. A pill of 92
        // by 42 gives rx 50.6 and ry 37.8, a factor of about 0.75.
        painter.scale(1, ry / rx);
        QRadialGradient glow(QPointF(0, 0), rx);
        glow.setColorAt(0, withAlpha(palette, 0.42));
        glow.setColorAt(1, withAlpha(palette, 0));
        painter.fillRect(QRectF(-rx, -rx, 2 * rx, 2 * rx), glow);
        painter.restore();
    }

    for (int i = 0; i < 4; ++i) {
        // A full bar is 18 points tall, and one at rest is 18 × 0.22, just under 4.
        const double height = 18 * barScale(i);
        const QPointF centre = g.barCentres[i];
        // This multiplies with the fill's own alpha: moving bars end up at 0.92 × 0.92, about
        // 0.85, and resting ones at 0.4 × 0.92, about 0.37.
        painter.setOpacity(barOpacity);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(centre.x() - 1.5, centre.y() - height / 2, 3, height), 1.5, 1.5);
        painter.fillPath(bar, withAlpha(palette, 0.92));
    }
    // The bars' opacity would otherwise carry over to the orb and the caption.
    painter.setOpacity(1);

    if (spinnerOpacity > 0.01) {
        painter.save();
        painter.setOpacity(spinnerOpacity);
        painter.translate(g.orbCentre);
        painter.rotate(spinnerAngle);
        QPen ring(palette, 2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // Stroked from 0 to 72 % of the circle: an open ring.
        painter.drawArc(QRectF(-14, -14, 28, 28), 0, -int(0.72 * 360 * 16));
        painter.restore();
    }

    painter.save();
    painter.translate(g.orbCentre);
    // Breathing and core scale multiply, so both can run at once, and the halo grows along with
    // the orb.
    painter.scale(breath * coreScale, breath * coreScale);
    const double radius = orbSize / 2;
    // Builds the halo from three discs reaching about 12.3, 14.7 and 17 points, with alpha falling
    // from 0.306 to 0.204 and 0.102. They overlap, so the light is strongest next to the orb.
    for (int ring = 3; ring >= 1; --ring) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(palette, 0.85 * 0.12 * ring));
        const double spread = radius + 7.0 * (4 - ring) / 3;
        painter.drawEllipse(QPointF(0, 0), spread, spread);
    }
    // Drawn after the halo so that the opaque core covers its middle, running from a lighter
    // centre to a darker rim.
    QRadialGradient core(QPointF(0, 0), radius);
    core.setColorAt(0, blended(palette, Qt::white, 0.3));
    core.setColorAt(1, blended(palette, Qt::black, 0.42));
    painter.setBrush(core);
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    painter.restore();

    if (g.caption) {
        painter.setFont(captionFace);
        painter.setPen(HUDPalette::ink());
        const QFontMetricsF metrics(captionFace);
        // While the window is still growing, or past the widest caption, the text is longer than
        // its space and ends in an ellipsis.
        const QString shown = metrics.elidedText(captionText, Qt::ElideRight, g.caption->width());
        painter.drawText(
            QPointF(g.caption->left(), g.caption->top() + (17 - metrics.height()) / 2 + metrics.ascent()), shown);
    }
}
