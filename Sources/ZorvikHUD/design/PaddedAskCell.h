// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>
#include <QLineEdit>
#include <QRectF>

// The ask field of the display: single-line text drawn and edited 9 points in from the left and right edges,
// vertically centred, on a rounded, bordered field. Its owner picks the field's colours.
class PaddedAskCell : public QLineEdit {
    Q_OBJECT

public:
    static constexpr double horizontalInset = 9;
    static constexpr double cornerRadius = 10;

    explicit PaddedAskCell(QWidget* parent = nullptr);

    // Where the text goes in `bounds`, for a line `lineHeight` tall: inset left and right, centred vertically
    // when the line is shorter than the bounds.
    static QRectF drawingRect(const QRectF& bounds, double lineHeight);

    void setFieldColors(const QColor& background, const QColor& border);
    QColor fieldBackground() const { return background; }
    QColor fieldBorder() const { return border; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background;
    QColor border;
};
