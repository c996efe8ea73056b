// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class CardView;

// Centres one card inside the dashboard's card slot: cut to the slot's height, and as wide as its content when
// the card says so, else the full width. Clicks on the empty margins go to what lies behind.
class NotchCardHolder : public QWidget {
    Q_OBJECT

public:
    explicit NotchCardHolder(CardView* card, QWidget* parent = nullptr);

    CardView* card() const { return held; }
    // Lays the card out again (after its content changed its size).
    void relayout();

    // The card's frame in a holder of that size.
    static QRectF cardFrame(QSizeF holder, double desiredHeight, bool fitsContent, double desiredWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<CardView> held;
};
