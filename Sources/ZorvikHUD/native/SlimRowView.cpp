// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/native/SlimRowView.h"

#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikHUD/design/HUDShapes.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/HoverIconButton.h"
#include "ZorvikHUD/design/KeycapChipsView.h"
#include "ZorvikHUD/design/PaddedAskCell.h"
#include "ZorvikHUD/design/ZorvikDesign.h"
#include "ZorvikKit/Text.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <cmath>

namespace {

// Builds the control row, lays it out and passes on what the user does in it. The constructor
// makes the wordmark, ask field, separator and keycaps, then one button for each entry of a table,
// whose control name is what a press hands to `onOpen`. A new name, new hold keys or a resize ends
// in layoutRow, which measures the children, lets the pure layoutFor compute the frames and
// applies them. Return in the field runs submit, and an event filter recolours the field as focus
// comes and goes.
struct ButtonSpec {
    const char* glyph;
    double size;
    const char* control;
    const char* spoken;
};

constexpr ButtonSpec buttonTable[] = {
    {"+", 13.5, "open_connections", "Connections"},
    {"\u27A4", 13.5, "toggle_dock_cursor", "Move Zorvik"},
    {"\u2699", 15, "open_settings", "Settings"},
};

class Separator : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), HUDCardPalette::border()); }
};

} // namespace

// Works inward from both ends: buttons, keycaps and separator are placed from the right edge, the
// wordmark from the left, and the ask field gets what remains, but at least 60. With a 440 by 44
// row, three buttons of 28, keycaps of 60 and a wordmark of 50, the buttons start at 401, 365 and
// 329, the keycaps at 261 and the separator at 249; the field runs from 74 to 238.
SlimRowView::Layout SlimRowView::layoutFor(
    QSizeF size, QSizeF wordmarkSize, const QList<double>& buttonWidths, double keycapsWidth)
{
    const double mid = size.height() / 2;
    Layout layout;
    layout.wordmark = QRectF(16, mid - wordmarkSize.height() / 2, wordmarkSize.width(), wordmarkSize.height());
    double right = size.width() - 11;
    layout.buttons = QList<QRectF>(buttonWidths.size());
    // Backwards, so the last button of the list ends up rightmost and the indexes still match the
    // given widths.
    for (qsizetype i = buttonWidths.size() - 1; i >= 0; --i) {
        layout.buttons[i] = QRectF(right - buttonWidths[i], mid - 14, buttonWidths[i], 28);
        right -= buttonWidths[i] + 8;
    }
    layout.keycaps = QRectF(right - keycapsWidth, mid - 10, keycapsWidth, 20);
    right -= keycapsWidth + 8;
    layout.separator = QRectF(right - 4, mid - 8.5, 1, 17);
    const double x = layout.wordmark.right() + 8;
    layout.ask = QRectF(x, mid - 14, std::max(right - 15 - x, 60.0), 28);
    return layout;
}

SlimRowView::SlimRowView(QWidget* parent)
    : QWidget(parent)
    , wordmark(new HUDLabel(this))
    , ask(new PaddedAskCell(this))
    , separator(new Separator(this))
    , keycaps(new KeycapChipsView(KeycapChipsView::defaultGlyphs(), this))
{
    QFont wordmarkFont = ZorvikDesign::Typography::system(12.5, QFont::DemiBold);
    wordmarkFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.375);
    wordmark->setFont(wordmarkFont);

    ask->setFont(ZorvikDesign::Typography::system(12.5));
    // Typing starts with a click in the field, never because the panel became active.
    ask->setFocusPolicy(Qt::ClickFocus);
    QPalette colors = ask->palette();
    colors.setColor(QPalette::Text, HUDCardPalette::text());
    colors.setColor(QPalette::PlaceholderText, HUDCardPalette::text3());
    ask->setPalette(colors);
    styleAsk(false);
    ask->installEventFilter(this);
    connect(ask, &QLineEdit::returnPressed, this, &SlimRowView::submit);

    QPointer<SlimRowView> self(this);
    for (const ButtonSpec& spec : buttonTable) {
        const QString glyph = QString::fromUtf8(spec.glyph);
        auto* button = new HoverIconButton(glyph, ZorvikDesign::Typography::system(spec.size),
            glyph == QStringLiteral("\u2699"), QString::fromLatin1(spec.spoken), this);
        const QString control = QString::fromLatin1(spec.control);
        // The handler is copied before the call, so it stays alive while it runs even if it
        // replaces `onOpen` or destroys the row.
        button->setOnPress([self, control] {
            if (self && self->onOpen) {
                const auto open = self->onOpen;
                open(control);
            }
        });
        if (control == QLatin1String("toggle_dock_cursor"))
            dockButton = button;
        buttons.append(button);
    }
    // Only now, because this lays the row out and so needs the buttons and their widths; setDocked
    // likewise needs the dock button found in the loop.
    setAssistantName(QStringLiteral("Zorvik"));
    setDocked(false);
}

void SlimRowView::setAssistantName(const QString& given)
{
    const QString name = given.isEmpty() ? QStringLiteral("Zorvik") : given;
    const QString first = Text::prefix(name, 1);
    // The rest is cut by the size of the first piece, not by one, so a first character made of
    // several code units stays whole.
    wordmark->setRuns({{first, HUDStateStyle::brandAccent()}, {name.mid(first.size()), HUDCardPalette::text2()}});
    ask->setPlaceholderText(QStringLiteral("Ask ") + name + QStringLiteral("\u2026"));
    ask->setAccessibleName(QStringLiteral("Ask ") + name);
    layoutRow();
}

QString SlimRowView::wordmarkText() const
{
    return wordmark->text();
}

void SlimRowView::setDocked(bool docked)
{
    if (dockButton == nullptr)
        return;
    dockButton->setOn(docked);
    dockButton->setToolTip(docked ? QStringLiteral("Undock Cursor") : QStringLiteral("Dock Cursor"));
}

void SlimRowView::submit()
{
    const QString text = Text::trimmed(ask->text());
    if (text.isEmpty())
        return;
    // Cleared before the handler runs, so whatever the handler does finds an empty field.
    ask->clear();
    // The question is on its way: the field lets go of the keyboard, which may then go back when the pointer
    // leaves the panel.
    ask->clearFocus();
    if (onSubmit) {
        const auto send = onSubmit;
        send(text);
    }
}

void SlimRowView::styleAsk(bool editing)
{
    if (editing)
        ask->setFieldColors(HUDCardPalette::surface3(), HUDStateStyle::brandAccent());
    else
        ask->setFieldColors(HUDCardPalette::surface2(), HUDCardPalette::borderControl());
}

bool SlimRowView::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the event goes on to the field in either case. The clearFocus in submit also
    // arrives here and restores the resting colours.
    if (watched == ask && event->type() == QEvent::FocusIn)
        styleAsk(true);
    else if (watched == ask && event->type() == QEvent::FocusOut)
        styleAsk(false);
    return QWidget::eventFilter(watched, event);
}

bool SlimRowView::event(QEvent* event)
{
    // The keycaps take no pointer; the row shows their tooltip over their frame.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (keycapTipArea.contains(help->pos())) {
            // Passing the area makes Qt hide the tip once the pointer leaves the keycaps.
            QToolTip::showText(help->globalPos(), keycapTip(), this, keycapTipArea);
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

QString SlimRowView::keycapTip() const
{
    return keycaps->holdTip();
}

void SlimRowView::setHoldKeys(const QStringList& names)
{
    keycaps->setGlyphs(names);
    layoutRow();
}

void SlimRowView::resizeEvent(QResizeEvent*)
{
    layoutRow();
}

void SlimRowView::layoutRow()
{
    QList<double> widths;
    for (const HoverIconButton* button : std::as_const(buttons))
        widths.append(button->desiredWidth());
    const QSizeF wordmarkSize = wordmark->naturalSize();
    // Rounded up, so a fractional text size does not cost the label its last pixel.
    const Layout layout = layoutFor(size(), QSizeF(std::ceil(wordmarkSize.width()), std::ceil(wordmarkSize.height())),
        widths, keycaps->desiredWidth());
    wordmark->setGeometry(HUDShapes::pixels(layout.wordmark));
    for (qsizetype i = 0; i < buttons.size(); ++i)
        buttons[i]->setGeometry(HUDShapes::pixels(layout.buttons[i]));
    keycaps->setGeometry(HUDShapes::pixels(layout.keycaps));
    // The same pixels as the keycaps, so the tooltip area follows each new layout.
    keycapTipArea = HUDShapes::pixels(layout.keycaps);
    separator->setGeometry(HUDShapes::pixels(layout.separator));
    ask->setGeometry(HUDShapes::pixels(layout.ask));
}
