// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchCardHolder.h"

#include "ZorvikHUD/cards/CardView.h"

#include <QResizeEvent>

#include <algorithm>

// Takes a card as its child and keeps it centred on each resize or relayout.
NotchCardHolder::NotchCardHolder(CardView* card, QWidget* parent)
    : QWidget(parent)
    , held(card)
{
    // The holder itself takes no clicks; its card does.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    card->setParent(this);
    // Needed because setParent hides a widget.
    card->show();
}

// A card wanting 300 by 200 in a holder of 400 by 120 gets 300 by 120 at (50, 0) when it fits its
// content, else the full 400.
QRectF NotchCardHolder::cardFrame(QSizeF holder, double desiredHeight, bool fitsContent, double desiredWidth)
{
    const double height = std::min(desiredHeight, holder.height());
    double width = holder.width();
    if (fitsContent)
        width = std::min(desiredWidth, holder.width());
    return {(holder.width() - width) / 2, (holder.height() - height) / 2, width, height};
}

void NotchCardHolder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void NotchCardHolder::relayout()
{
    // The pointer turns null when the card is deleted before its holder.
    if (!held)
        return;
    const QSizeF size = this->size();
    held->setGeometry(
        cardFrame(size, held->desiredHeight(), held->fitsContent(), held->desiredWidth(size.width())).toRect());
}
