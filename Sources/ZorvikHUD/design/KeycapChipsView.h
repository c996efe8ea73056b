// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

// A row of small keycaps, one per key name of the bound hold-to-talk shortcut ("Ctrl", "Alt"), left-aligned
// and vertically centred. The chips never take the mouse: clicks and tooltips belong to the view behind them.
class KeycapChipsView : public QWidget {
    Q_OBJECT

public:
    static constexpr double chipHeight = 20;
    static constexpr double gap = 4;

    explicit KeycapChipsView(const QStringList& glyphs, QWidget* parent = nullptr);

    // Shows these keys instead; containers lay themselves out again from `desiredWidth`.
    void setGlyphs(const QStringList& glyphs);
    // "Hold Ctrl+Alt to talk": the chips' accessible name and the tooltip of the view behind them.
    QString holdTip() const;
    static QString holdTip(const QStringList& glyphs);
    // The default hold-to-talk shortcut's keys, which a display shows until it is told the bound one.
    static QStringList defaultGlyphs();

    // The width the row needs; containers size the view from it.
    double desiredWidth() const { return rowWidth; }
    QStringList glyphs() const;
    QList<double> chipWidths() const;

    // A chip is the glyph's drawn width rounded up plus 10, at least 20.
    static double chipWidth(double glyphWidth);
    static double rowWidthOf(const QList<double>& chipWidths);
    // The chips' rectangles in a view of the given height.
    static QList<QRectF> chipRects(const QList<double>& chipWidths, double viewHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Chip {
        QString glyph;
        double width;
    };

    QList<Chip> chips;
    double rowWidth = 0;
};
