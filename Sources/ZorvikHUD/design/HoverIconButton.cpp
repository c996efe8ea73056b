// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HoverIconButton.h"

#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDCurves.h"
#include "ZorvikHUD/design/HUDStateStyle.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Paints a one-glyph button whose look comes from four tweens: background, border width, glyph
// turn and press scale. Pointer events and setOn only choose targets; each tween step asks for a
// repaint, and paintEvent reads the values of that moment. The glyph's colour is not animated, so
// code that changes it calls update itself. Without onPress, the pointer handlers pass their
// events to QWidget.
constexpr double hoverSeconds = 0.16;
constexpr double pressSeconds = 0.12;
constexpr double cornerRadius = 10;

} // namespace

HoverIconButton::HoverIconButton(
    const QString& glyph, const QFont& font, bool rotatesOnHover, const QString& spokenLabel, QWidget* parent)
    : QWidget(parent)
    , width(std::max(std::ceil(QFontMetricsF(font).horizontalAdvance(glyph)) + 8, 28.0))
    , glyphText(glyph)
    , glyphFont(font)
    , rotatesOnHover(rotatesOnHover)
    , glyphPaint(HUDCardPalette::text2())
    , backgroundTween(
          QColor(Qt::transparent), [this](const QVariant&) { update(); }, this)
    , borderTween(
          0.0, [this](const QVariant&) { update(); }, this)
    , turnTween(
          0.0, [this](const QVariant&) { update(); }, this)
    , scaleTween(
          1.0, [this](const QVariant&) { update(); }, this)
{
    applyRestingLook();
    setAccessibleName(spokenLabel);
    PressableWidget::install(staticMetaObject);
}

void HoverIconButton::setOnPress(std::function<void()> action)
{
    onPress = std::move(action);
    if (onPress)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void HoverIconButton::setOn(bool value)
{
    on = value;
    // A toggle always settles into its resting look, hovered or not; the next entry of the pointer lights it.
    glyphPaint = on ? HUDStateStyle::brandAccent() : HUDCardPalette::text2();
    applyRestingLook();
    update();
}

void HoverIconButton::applyRestingLook()
{
    // No turn is passed, so toggling a hovered button leaves its glyph turned; leaveEvent turns it
    // back separately.
    hoverTransition(on ? HUDCardPalette::accentQuiet() : QColor(Qt::transparent), on ? 1 : 0, std::nullopt);
}

void HoverIconButton::hoverTransition(const QColor& background, double border, std::optional<double> turn)
{
    backgroundTween.to(background, hoverSeconds, HUDCurves::settle());
    borderTween.to(border, hoverSeconds, HUDCurves::settle());
    if (turn)
        turnTween.to(*turn, hoverSeconds, HUDCurves::settle());
}

void HoverIconButton::setPressed(bool pressed)
{
    // The tween starts from the scale on screen, so a quick release reverses the press without a
    // jump.
    scaleTween.to(pressed ? pressedScale : 1.0, pressSeconds, HUDCurves::easeOut());
}

void HoverIconButton::enterEvent(QEnterEvent* event)
{
    if (!onPress) {
        QWidget::enterEvent(event);
        return;
    }
    hovered = true;
    // A button that is on keeps its accent look under the pointer; only one that is off lights up.
    // The turn applies to both.
    glyphPaint = on ? HUDStateStyle::brandAccent() : HUDCardPalette::text();
    hoverTransition(on ? HUDCardPalette::accentQuiet() : HUDCardPalette::surface2(), on ? 1 : 0,
        rotatesOnHover ? std::optional(hoverTurnDegrees) : std::nullopt);
    update();
}

void HoverIconButton::leaveEvent(QEvent* event)
{
    if (!onPress) {
        QWidget::leaveEvent(event);
        return;
    }
    hovered = false;
    glyphPaint = on ? HUDStateStyle::brandAccent() : HUDCardPalette::text2();
    applyRestingLook();
    // Leaving also ends the pressed look, so the button does not stay shrunken.
    setPressed(false);
    turnTween.to(0.0, hoverSeconds, HUDCurves::settle());
    update();
}

void HoverIconButton::mousePressEvent(QMouseEvent* event)
{
    // QWidget's default handler ignores the event, so it travels on to the parent.
    if (!onPress || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setPressed(true);
    event->accept();
}

void HoverIconButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!onPress || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Qt keeps sending moves here while the button is held, even from outside, so dragging off
    // lifts the pressed look and dragging back restores it.
    setPressed(rect().contains(event->position().toPoint()));
    event->accept();
}

void HoverIconButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!onPress || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    setPressed(false);
    event->accept();
    // Releasing outside cancels the click. The action comes last, so this handler touches no
    // member once it has run.
    if (rect().contains(event->position().toPoint()))
        perform(onPress);
}

bool HoverIconButton::accessibilityPerformPress()
{
    // Uses the same action as a click, without the pressed look.
    return perform(onPress);
}

void HoverIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double scale = scaleTween.value().toDouble();
    // Moving the origin to the centre and back makes the scale shrink everything painted below
    // toward the middle.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const QRectF bounds = rect();
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, backgroundTween.value().value<QColor>());
    const double border = borderTween.value().toDouble();
    // A pen of width 0 still draws a one-pixel line in Qt, so a border that has faded out must be
    // skipped.
    if (border > 0.01) {
        QPainterPath edge;
        // A stroke is centred on its path, so the path moves in by half the border to keep the
        // stroke inside the widget: a border of 1 gives an inset of 0.5 and a radius of 9.5.
        const double inset = border / 2;
        edge.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
        painter.setPen(QPen(HUDCardPalette::accentLine(), border));
        painter.drawPath(edge);
    }

    // Applied only after the background and border are painted, so that the glyph turns and the
    // square does not.
    painter.translate(centre);
    painter.rotate(turnTween.value().toDouble());
    painter.translate(-centre);
    painter.setFont(glyphFont);
    painter.setPen(glyphPaint);
    const QFontMetricsF metrics(glyphFont);
    const double advance = metrics.horizontalAdvance(glyphText);
    // drawText takes the baseline, which lies one ascent below the top of the centred line.
    painter.drawText(
        QPointF(centre.x() - advance / 2, centre.y() - metrics.height() / 2 + metrics.ascent()), glyphText);
}
