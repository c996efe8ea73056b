// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/OrbView.h"

#include "ZorvikAction/cursor/CursorMath.h"
#include "ZorvikAction/cursor/OverlaySurface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Takes its colour by value, so the shared `amber` and `highlight` keep their own alpha. Clamping
// lets callers pass sums and products of opacities as they come.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return color;
}

// Below what 8-bit colour shows.
bool differs(double a, double b)
{
    return std::abs(a - b) > 1.0 / 512;
}

bool caretBright(double phase)
{
    return phase - std::floor(phase) < 0.65;
}

// Whether two looks paint differently. The animation clock matters only to the looks that move with it.
bool paintsDifferently(const OrbView::Look& a, const OrbView::Look& b)
{
    // Whether a heading is set is compared before its value: past that test both looks have one or
    // neither has, so reading `*b.headingAngle` is valid.
    if (differs(a.flightScale, b.flightScale) || a.headingAngle.has_value() != b.headingAngle.has_value()
        || (a.headingAngle && differs(*a.headingAngle, *b.headingAngle)) || a.ringStyle != b.ringStyle
        || differs(a.idleOpacity, b.idleOpacity) || differs(a.listeningOpacity, b.listeningOpacity)
        || differs(a.workingOpacity, b.workingOpacity) || differs(a.speakingOpacity, b.speakingOpacity)
        || a.inTour != b.inTour)
        return true;
    // The same 0.01 that paintEvent uses to leave an activity out: below it, a moving phase or
    // level changes nothing that is drawn.
    const bool animated = a.speakingOpacity > 0.01 || a.listeningOpacity > 0.01 || a.workingOpacity > 0.01;
    if (animated && (a.phase != b.phase || a.micLevel != b.micLevel))
        return true;
    // The caret alone needs a repaint only when it flips, twice in each second of phase, not on
    // every frame.
    return a.ringStyle == OrbView::RingStyle::type && caretBright(a.phase) != caretBright(b.phase);
}

double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

} // namespace

const QColor OrbView::amber = QColor::fromRgbF(0.871f, 0.604f, 0.204f);
const QColor OrbView::highlight = QColor::fromRgbF(0.953f, 0.757f, 0.475f);

OrbView::OrbView(qreal orbSize, int side)
    : diameter(orbSize)
{
    OverlaySurface::makeOverlay(*this);
    resize(side, side);
}

void OrbView::refresh()
{
    // Compared with what was last painted, not with the last call, so that changes too small to
    // see add up until they pass the threshold.
    if (!painted || paintsDifferently(look, *painted))
        update();
}

void OrbView::paintEvent(QPaintEvent*)
{
    painted = look;
    QPainter painter(this);
    if (!painter.isActive())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces the pixels, alpha included. Filling with transparent in SourceOver mode
    // would leave whatever the buffer held.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QPointF c = QRectF(rect()).center();
    // Idle and speaking both show the disc, so a cross-fade of 0.4 and 0.6 keeps it solid.
    // Listening and working add nothing here: outside a tour their drawings stand in place of the
    // disc.
    const double bodyAlpha = std::min(1.0, look.idleOpacity + look.speakingOpacity + (look.inTour ? 1 : 0));
    if (bodyAlpha > 0.01)
        drawOrb(painter, c, bodyAlpha);
    if (look.speakingOpacity > 0.01)
        drawSpeakingHalo(painter, c);
    if (look.listeningOpacity > 0.01)
        drawWaveform(painter, c);
    if (look.workingOpacity > 0.01)
        drawSpinner(painter, c);
    if (look.ringStyle != RingStyle::none)
        drawTargetRing(painter, c);
}

void OrbView::drawOrb(QPainter& painter, QPointF c, double alpha)
{
    painter.save();
    painter.setOpacity(alpha);
    // The tail is swollen about the orb's centre by the painter and drawn first, so that the disc
    // covers its near end.
    if (look.headingAngle) {
        painter.translate(c);
        painter.scale(look.flightScale, look.flightScale);
        painter.translate(-c);
        drawTail(painter, c, *look.headingAngle);
        // The cached body already has the flight scale painted in; without this reset it would be
        // scaled twice.
        painter.resetTransform();
    }
    painter.drawImage(QPointF(0, 0), body(look.flightScale));
    painter.restore();
}

// The reference points into `bodies` and holds only until the next insertion or clearing, so use
// it at once, as drawOrb does.
const QImage& OrbView::body(qreal scale)
{
    // Painted once per hundredth of scale: the glow's wide strokes are the costliest part of a frame.
    const int key = int(std::lround(std::clamp(scale, 0.0, 10.0) * 100));
    if (const auto found = bodies.constFind(key); found != bodies.constEnd())
        return *found;
    // The image has one pixel for each device pixel and is marked with the ratio, so it stays
    // sharp on a scaled display and still measures the same as the window in points.
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const qreal s = diameter;
    // Taken from the key, not from `scale`, so that each image matches its key whichever scale
    // asked first: 1.234 is painted as 1.23.
    const qreal q = key / 100.0;
    painter.translate(c);
    painter.scale(q, q);
    painter.translate(-c);

    const QRectF disc(c.x() - s / 2 + 3, c.y() - s / 2 + 3, s - 6, s - 6);
    QPainterPath oval;
    oval.addEllipse(disc);
    // The glow's reach is on screen: the flight's swelling is taken out of it.
    OverlaySurface::paintGlow(painter, oval, CursorMath::glowRadius(q) / std::max(q, 0.01), withAlpha(amber, 0.85));
    // Half of each glow stroke falls inside the outline; this nearly opaque fill covers that half
    // before the shading goes on.
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(amber, 0.95));
    painter.drawPath(oval);

    // The bright spot sits toward the upper left.
    const qreal r = disc.width() / 2;
    const QPointF spot = disc.center() + QPointF(-0.32 * r, -0.4 * r);
    // The far edge of the disc lies about 1.51 r from the spot (0.51 r off centre plus r), so a
    // radius of 1.55 r spans the whole disc.
    QRadialGradient shading(spot, r * 1.55, spot);
    shading.setColorAt(0, highlight);
    shading.setColorAt(0.74, amber);
    shading.setColorAt(1, amber);
    painter.setBrush(shading);
    painter.drawPath(oval);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(highlight, 0.9), 1.5));
    painter.drawPath(oval);
    // Ended before the image is stored: copying a QImage that is still being painted on makes a
    // full copy of its pixels.
    painter.end();
    // A bound on memory. A pulse between 1 and 1.3 needs at most 31 keys, so one flight's images
    // fit.
    if (bodies.size() >= 64)
        bodies.clear();
    return *bodies.insert(key, image);
}

void OrbView::drawTail(QPainter& painter, QPointF c, double heading)
{
    const qreal s = diameter;
    painter.save();
    painter.translate(c);
    // Both the heading and the view measure angles with y downwards: the tail trails behind the orb.
    painter.rotate(degrees(heading));
    // Lies along negative x, which the rotation has turned to point against the heading. For an
    // orb 40 wide it runs from -50 to -6, ending under the disc, whose edge is at -17.
    const QRectF capsule(-1.25 * s, -0.19 * s, 1.1 * s, 0.38 * s);
    QLinearGradient fade(capsule.left(), 0, capsule.right(), 0);
    fade.setColorAt(0, withAlpha(amber, 0));
    fade.setColorAt(1, withAlpha(amber, 0.55));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawRoundedRect(capsule, 0.19 * s, 0.19 * s);
    painter.restore();
}

void OrbView::drawSpeakingHalo(QPainter& painter, QPointF c)
{
    // Swings between 0 and 1, 1.1 times a second. As it rises the halo grows from 2 to 6 points
    // outside the orb and fades from 0.55 to 0.2.
    const double k = (std::sin(2 * std::numbers::pi * 1.1 * look.phase) + 1) / 2;
    const qreal radius = diameter / 2 + 2 + 4 * k;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(amber, (0.55 - 0.35 * k) * look.speakingOpacity), 1.5));
    painter.drawEllipse(c, radius, radius);
    painter.restore();
}

void OrbView::drawWaveform(QPainter& painter, QPointF c)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(amber, look.listeningOpacity));
    for (int i = 0; i < int(CursorMath::waveformProfile.size()); ++i) {
        const double h = CursorMath::waveformHeight(look.micLevel, i, look.phase);
        // Five bars 2 wide and 4 apart span -9 to +9, so the row is centred; each bar grows up and
        // down from the middle line.
        painter.drawRoundedRect(QRectF(c.x() - 9 + 4 * i, c.y() - h / 2, 2, h), 1, 1);
    }
    painter.restore();
}

void OrbView::drawSpinner(QPainter& painter, QPointF c)
{
    const qreal radius = diameter / 2 - 3;
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        // Rises from about 0.29 for the first segment to 1 for the last, all scaled by the fade.
        const double alpha = (0.15 + 0.85 * (i + 1) / 6.0) * look.workingOpacity;
        painter.setPen(QPen(withAlpha(amber, alpha), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt's arcs run counter-clockwise on screen for positive angles, in sixteenths of a degree.
        const double start = std::fmod(42.0 * i - 450 * look.phase, 360.0);
        // Six segments of 42 degrees fill 252, and the gap that is left makes the turning visible.
        // One turn takes 0.8 s of phase. `start` is kept within a turn, so the integer stays small
        // however long the phase has run.
        painter.drawArc(box, int(std::lround(start * 16)), 42 * 16);
    }
    painter.restore();
}

void OrbView::drawTargetRing(QPainter& painter, QPointF c)
{
    const qreal s = diameter;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(highlight, 0.9), 1.5));
    if (look.ringStyle == RingStyle::point) {
        painter.drawEllipse(c, s / 2 + 4, s / 2 + 4);
    } else {
        // As wide as the circle of the other style: 48 points for an orb of 40.
        painter.drawRoundedRect(QRectF(c.x() - (s + 8) / 2, c.y() - (s + 8) / 2, s + 8, s + 8), 5, 5);
        // A text caret that blinks once a second, bright for 0.65 s of it.
        painter.setPen(QPen(QColor::fromRgbF(0.08f, 0.08f, 0.08f, caretBright(look.phase) ? 0.95f : 0.25f), 1.5));
        const qreal half = 0.3 * s;
        painter.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
        painter.drawLine(QPointF(c.x() - 3, c.y() - half), QPointF(c.x() + 3, c.y() - half));
        painter.drawLine(QPointF(c.x() - 3, c.y() + half), QPointF(c.x() + 3, c.y() + half));
    }
    painter.restore();
}
