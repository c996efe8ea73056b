// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HUDLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

// Holds text as a list of coloured runs and measures and paints it with the widget's own font. The
// setters replace runs or options and schedule a repaint; they do not resize the label, which is
// what sizeToFit is for. paintEvent then takes one of two paths: wrapped text in a single colour,
// or one line drawn run by run and elided when it is too wide. The wrapped path gets its box from
// textHeight, so measured and painted heights agree.
HUDLabel::HUDLabel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    parts = {{QString(), palette().color(QPalette::WindowText)}};
}

HUDLabel::HUDLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : HUDLabel(parent)
{
    setFont(font);
    parts = {{text, color}};
}

void HUDLabel::setText(const QString& text)
{
    // Only the first run's colour survives a change of text; a label left without runs falls back
    // to the palette.
    const QColor color = parts.isEmpty() ? palette().color(QPalette::WindowText) : parts.first().color;
    parts = {{text, color}};
    update();
}

QString HUDLabel::text() const
{
    QString all;
    for (const Run& run : parts)
        all += run.text;
    return all;
}

void HUDLabel::setRuns(QList<Run> runs)
{
    parts = std::move(runs);
    update();
}

void HUDLabel::setColor(const QColor& color)
{
    // An empty run keeps the colour, so that a later setText can pick it up.
    if (parts.isEmpty())
        parts = {{QString(), color}};
    for (Run& run : parts)
        run.color = color;
    update();
}

QColor HUDLabel::color() const
{
    return parts.isEmpty() ? QColor() : parts.first().color;
}

void HUDLabel::setMaximumLines(int count)
{
    // Negative counts become 0, which means unlimited lines.
    lines = std::max(count, 0);
    update();
}

void HUDLabel::setAlignment(Qt::Alignment value)
{
    alignment = value;
    update();
}

QSizeF HUDLabel::naturalSize() const
{
    const QFontMetricsF metrics(font());
    double width = 0;
    for (const Run& run : parts)
        width += metrics.horizontalAdvance(run.text);
    return {width, metrics.height()};
}

double HUDLabel::wrappedHeight(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the height is read, because setting it lays out the line.
        // The floor of 1 keeps a zero or negative width from reaching the layout.
        line.setLineWidth(std::max(width, 1.0));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

double HUDLabel::textHeight(double width) const
{
    const QFontMetricsF metrics(font());
    // A width of zero or less counts as one line instead of wrapping the text into a tall column.
    if (lines == 1 || width <= 0)
        return metrics.height();
    double height = std::max(wrappedHeight(text(), font(), width), metrics.height());
    // With a line spacing of 16 and at most 3 lines, text that wraps to a height of 80 is reported
    // as 48.
    if (lines > 1)
        height = std::min(height, metrics.lineSpacing() * lines);
    return height;
}

void HUDLabel::sizeToFit()
{
    const QSizeF natural = naturalSize();
    // Rounding down could make paintEvent cut the text: a natural width of 50.7 in a 50-pixel
    // label exceeds its half-pixel tolerance.
    resize(int(std::ceil(natural.width())), int(std::ceil(natural.height())));
}

QSize HUDLabel::sizeHint() const
{
    const QSizeF natural = naturalSize();
    return {int(std::ceil(natural.width())), int(std::ceil(natural.height()))};
}

void HUDLabel::changeEvent(QEvent* event)
{
    // sizeHint depends on the font, so layouts have to ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void HUDLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const QRectF area = rect();

    if (lines != 1) {
        // Wrapped text is drawn in one call, so all of it takes the first run's colour.
        painter.setPen(color());
        QTextOption option(alignment & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QRectF box = area;
        const double wanted = textHeight(area.width());
        // Moving the top keeps the bottom in place: for a height of 60 and 40 wanted, the top
        // moves down by 10 and the box is 50 high until the next step cuts it to 40.
        if (alignment & Qt::AlignVCenter)
            box.setTop(area.top() + std::max(0.0, (area.height() - wanted) / 2));
        box.setHeight(std::min(box.height(), wanted));
        // The clip enforces the line limit, since drawText would go on drawing the lines past the
        // box.
        painter.setClipRect(box);
        painter.drawText(box, text(), option);
        return;
    }

    const double y = (alignment & Qt::AlignVCenter) ? (area.height() - metrics.height()) / 2 : 0.0;
    const double baseline = y + metrics.ascent();
    const double full = naturalSize().width();
    double x = 0;
    // Clamped at 0, so that text wider than the label starts at its left edge and loses only its
    // tail.
    if (alignment & Qt::AlignHCenter)
        x = std::max(0.0, (area.width() - full) / 2);
    else if (alignment & Qt::AlignRight)
        x = std::max(0.0, area.width() - full);

    if (full <= area.width() + 0.5) {
        for (const Run& run : parts) {
            painter.setPen(run.color);
            painter.drawText(QPointF(x, baseline), run.text);
            x += metrics.horizontalAdvance(run.text);
        }
        return;
    }
    // Too long for one line: cut the whole text at its tail; each character keeps its run's colour, and the
    // ellipsis takes the colour of the run it replaces.
    const QString elided = metrics.elidedText(text(), Qt::ElideRight, area.width());
    qsizetype offset = 0;
    for (const Run& run : parts) {
        if (offset >= elided.size())
            break;
        // Offsets count characters of the full text but index the elided one, which works because
        // eliding at the right leaves the head unchanged. Runs "Hello " and "world" elided to
        // "Hello w…" give "Hello " and then "w…".
        const QString piece = elided.mid(offset, run.text.size());
        painter.setPen(run.color);
        painter.drawText(QPointF(x, baseline), piece);
        x += metrics.horizontalAdvance(piece);
        offset += run.text.size();
    }
}
