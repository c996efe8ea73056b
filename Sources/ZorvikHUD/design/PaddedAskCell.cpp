// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/PaddedAskCell.h"

#include <QPainter>
#include <QPainterPath>

// Sets up a frameless line edit and paints a rounded, bordered field in the owner's colours
// beneath the text that QLineEdit draws itself.
PaddedAskCell::PaddedAskCell(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(int(horizontalInset), 0, int(horizontalInset), 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The field paints its own rounded background; the line edit draws only text, caret and selection.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
}

QRectF PaddedAskCell::drawingRect(const QRectF& bounds, double lineHeight)
{
    QRectF inset = bounds.adjusted(horizontalInset, 0, -horizontalInset, 0);
    // A 16-high line in 30-high bounds moves down by (30 - 16) / 2 = 7; a taller line keeps the
    // full bounds.
    if (lineHeight < inset.height()) {
        inset.moveTop(inset.top() + (inset.height() - lineHeight) / 2);
        inset.setHeight(lineHeight);
    }
    return inset;
}

void PaddedAskCell::setFieldColors(const QColor& fill, const QColor& edge)
{
    background = fill;
    border = edge;
    update();
}

void PaddedAskCell::paintEvent(QPaintEvent* event)
{
    {
        // The block ends this painter before the base class opens its own on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half a pixel in, the 1-wide border falls on whole pixels.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.fillPath(shape, background);
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
    }
    QLineEdit::paintEvent(event);
}
