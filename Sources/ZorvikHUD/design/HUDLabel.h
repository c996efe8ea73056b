// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>

// A label of the display: plain text (never markup, since much of it comes from the brain) in one font, in one
// colour or in coloured runs, on one line cut at its tail with an ellipsis, or wrapped by words onto a
// limited or unlimited number of lines. It takes no clicks: they go to the view behind it.
class HUDLabel : public QWidget {
    Q_OBJECT

public:
    struct Run {
        QString text;
        QColor color;
    };

    explicit HUDLabel(QWidget* parent = nullptr);
    HUDLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // Several colours on one line; the text is their concatenation.
    void setRuns(QList<Run> runs);
    QList<Run> runs() const { return parts; }
    void setColor(const QColor& color);
    QColor color() const;
    // 1: one line, cut at the tail; n > 1: wrapped onto at most n lines; 0: wrapped onto any number.
    void setMaximumLines(int lines);
    int maximumLines() const { return lines; }
    void setAlignment(Qt::Alignment alignment);

    // The size the text takes on one line (for wrapping labels, unwrapped).
    QSizeF naturalSize() const;
    // The height the wrapped text takes at `width` (one line's height for single-line labels).
    double textHeight(double width) const;
    // The height `text` takes wrapped at `width`: by words, and inside a word only when it is wider than a line.
    static double wrappedHeight(const QString& text, const QFont& font, double width);

    // Resizes the label to its natural size, rounded up, keeping its position.
    void sizeToFit();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QList<Run> parts;
    int lines = 1;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
