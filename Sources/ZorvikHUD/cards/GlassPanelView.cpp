// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/GlassPanelView.h"

#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikKit/Env.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

// Paints a card's rounded background and keeps a content widget stretched over it, into which the
// card puts its labels and controls. Painting goes from back to front: backdrop, optional tint,
// then border, while the content is a child widget and so appears above all three. The requested
// ground is stored for hosts to read but does not alter the painting. Setters for corner and
// border store their value and schedule a repaint.
GlassPanelView::FlippedContentView::FlippedContentView(QWidget* parent)
    : QWidget(parent)
{
}

GlassPanelView::Ground GlassPanelView::groundFromEnvironment()
{
    return Env::value(QStringLiteral("HALVO_LIQUID_GLASS")) == QStringLiteral("1") ? Ground::liquidGlass
                                                                                   : Ground::material;
}

const QColor& GlassPanelView::backdropColor()
{
    static const QColor color(24, 25, 30, 214);
    return color;
}

GlassPanelView::GlassPanelView(double cornerRadius, std::optional<QColor> tint, Ground ground, QWidget* parent)
    : QWidget(parent)
    , contentView(new FlippedContentView(this))
    , tint(std::move(tint))
    , groundAsked(ground)
    , radius(cornerRadius)
    , border(HUDCardPalette::border())
{
    // Clicks on the panel's own surface pass to the card: the panel and its content ignore them, so Qt hands
    // them to the parent; the controls inside the content still take theirs.
    contentView->setAttribute(Qt::WA_NoSystemBackground);
}

void GlassPanelView::setCornerRadius(double value)
{
    radius = value;
    update();
}

void GlassPanelView::setBorder(const QColor& color, double width)
{
    border = color;
    borderThickness = width;
    update();
}

void GlassPanelView::resizeEvent(QResizeEvent* event)
{
    contentView->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

void GlassPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, backdropColor());
    if (tint)
        painter.fillPath(shape, *tint);
    if (borderThickness > 0) {
        // A stroke is centred on its path, so the path moves in by half the thickness to keep the
        // whole border inside the widget. Radius 14 with a 1-point border gives an inset of 0.5
        // and a radius of 13.5; the clamp stops a thick border from making the radius negative.
        const double inset = borderThickness / 2;
        QPainterPath edge;
        edge.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
            std::max(0.0, radius - inset));
        painter.setPen(QPen(border, borderThickness));
        painter.drawPath(edge);
    }
}
