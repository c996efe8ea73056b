// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QWidget>

// The caption bubble's window: a dark see-through pill with an amber rim and warm text, over a glass panel
// (a translucent painted stand-in for a blurred backdrop), all scaled about the middle by the pop-in. A text
// wider than the pill shows its latest part after an ellipsis.
class BubbleView final : public QWidget {
public:
    BubbleView();

    // Medium weight at 11 points.
    static QFont font();
    // The size of a text drawn on one line in `font()`, each side rounded up to a whole point. Only the
    // first few thousand characters are measured: no bubble is wider than a screen anyway.
    static QSizeF measure(const QString& text);

    // The part of the caption revealed so far. Each setter repaints only when something visible changed.
    void setText(QStringView revealed);
    const QString& text() const { return shown; }
    void setScale(qreal value);
    qreal scale() const { return popScale; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shown;
    qreal popScale = 1;
    qreal paintedScale = -1;
};
