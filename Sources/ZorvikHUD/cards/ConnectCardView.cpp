// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/ConnectCardView.h"

#include "ZorvikHUD/cards/ActionCardIcon.h"
#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/cards/GlassPanelView.h"
#include "ZorvikHUD/cards/PrimaryPillView.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikHUD/design/HUDShapes.h"
#include "ZorvikHUD/design/ZorvikDesign.h"
#include "ZorvikKit/Text.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace {

// A 1-point rule of the card.
class Rule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), HUDCardPalette::border()); }
};

class Icon : public QWidget {
public:
    // The icon takes no mouse events, so a click on it goes to the widget underneath instead of
    // stopping here. Without an image it paints nothing, but the card still reserves its 22 by 22
    // square and the title does not move.
    Icon(std::optional<QImage> image, QWidget* parent)
        : QWidget(parent)
        , image(std::move(image))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!image)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the image inside the widget without distorting it, then centres it. A 44 by 22
        // image in a 22 by 22 widget becomes 22 by 11 and starts 5.5 down.
        const QSizeF fitted = image->deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()),
            *image);
    }

private:
    std::optional<QImage> image;
};

} // namespace

ConnectCardView::ConnectCardView(const QString& app, const QString& url, Clock& clock, QWidget* parent)
    : CardView(parent)
    , clock(clock)
    , glass(new GlassPanelView(14, ActionCardView::glassTint(), GlassPanelView::groundFromEnvironment(), this))
    , address(url)
{
    QWidget* content = glass->content();
    iconView = new Icon(ActionCardIcon::symbol(ActionCardIcon::symbolName(Text::lowercased(app))), content);
    titleLabel
        = new HUDLabel(app, ZorvikDesign::Typography::system(13.5, QFont::DemiBold), HUDCardPalette::text(), content);
    label = new HUDLabel(QStringLiteral("I need your OK to reach ") + app + QLatin1Char('.'),
        ZorvikDesign::Typography::system(12.5, QFont::Medium), HUDCardPalette::text(), content);
    // This limit matches the three-line cap in `bandTextHeightFor`; change both together, or the
    // label and the band reserved for it disagree.
    label->setMaximumLines(3);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    headerRule = new Rule(content);
    footerRule = new Rule(content);
    pill = new PrimaryPillView(QStringLiteral("Open the approval page"), content);
    // The press handler holds a guarded pointer, so a press that arrives after the card is
    // destroyed does nothing.
    QPointer<ConnectCardView> self(this);
    pill->setOnPress([self] {
        if (self)
            self->openApproval();
    });
}

// Rounds the measured height up and clamps it between one and three lines. With a 16-point line,
// 40.2 gives 41, 70 gives 48, and a missing measurement gives 16.
double ConnectCardView::bandTextHeightFor(std::optional<double> measured, double lineHeight, double textWidth)
{
    if (textWidth <= 1 || !measured)
        return lineHeight;
    return std::min(std::max(std::ceil(*measured), lineHeight), 3 * lineHeight);
}

double ConnectCardView::bandTextHeight(double width) const
{
    // 26 is the 13-point margin on both sides, the same inset `layoutContent` gives the label. At
    // 1 point or less nothing is measured, and the band falls back to a single line.
    const double textWidth = width - 26;
    const QFontMetricsF metrics(label->font());
    const double line = std::ceil(metrics.lineSpacing());
    std::optional<double> measured;
    if (textWidth > 1)
        measured = HUDLabel::wrappedHeight(label->text(), label->font(), textWidth);
    return bandTextHeightFor(measured, line, textWidth);
}

// The sentence starts at 49 and has 8 points below it, hence 57. The other 45 is the footer with
// the button, which goes away once the page has been opened. A 16-point band therefore gives 118
// before and 73 after. These sums must follow the positions in `layoutContent`.
double ConnectCardView::desiredHeight() const
{
    const QWidget* host = parentWidget();
    const double layoutWidth
        = ActionCardView::layoutWidth(width(), host != nullptr ? std::optional<double>(host->width()) : std::nullopt);
    return bandTextHeight(layoutWidth) + 57 + (opened ? 0 : 45);
}

QString ConnectCardView::sentence() const
{
    return label->text();
}

QString ConnectCardView::title() const
{
    return titleLabel->text();
}

void ConnectCardView::resizeEvent(QResizeEvent*)
{
    layoutContent();
}

// Places everything from the current width, text and `opened`, so it has to run again when one of
// them changes, not just on a resize.
void ConnectCardView::layoutContent()
{
    const double w = width();
    const double band = bandTextHeight(w);
    glass->setGeometry(rect());
    iconView->setGeometry(13, 9, 22, 22);
    titleLabel->setGeometry(HUDShapes::pixels(QRectF(44, 11, std::max(w - 57, 0.0), 18)));
    label->setGeometry(HUDShapes::pixels(QRectF(13, 49, std::max(w - 26, 0.0), band)));
    headerRule->setGeometry(HUDShapes::pixels(QRectF(0, 40, w, 1)));
    footerRule->setGeometry(HUDShapes::pixels(QRectF(0, band + 57, w, 1)));
    footerRule->setVisible(!opened);
    if (!opened) {
        const double title = pill->titleWidth();
        // The button is 30 points wider than its title and ends 13 from the right edge. At width
        // 477 a 150-point title gives a 180-point button at x 284.
        pill->setGeometry(HUDShapes::pixels(QRectF(w - 13 - (title + 30), band + 64, title + 30, 32)));
    }
}

void ConnectCardView::openApproval()
{
    // Set before the layout and the height callback below, since `layoutContent` and
    // `desiredHeight` both read it to drop the footer.
    opened = true;
    const QUrl page(address, QUrl::StrictMode);
    if (address.startsWith(QLatin1String("https://")) && page.isValid() && !page.host().isEmpty())
        QDesktopServices::openUrl(page);
    label->setText(QStringLiteral("Approve it in your browser, then just ask me again."));
    pill->hide();
    layoutContent();
    updateGeometry();
    if (onHeightChange) {
        // Calls a copy, so the function object stays alive even if the host replaces
        // `onHeightChange` from inside it. The new text and layout are already in place, so a host
        // asking for `desiredHeight` here gets the shorter card.
        const std::function<void()> changed = onHeightChange;
        changed();
    }
    QPointer<ConnectCardView> self(this);
    clock.schedule(Clock::seconds(dismissDelaySeconds), this, [self] {
        // The card may be gone when the delay ends, hence the guard. The copy lets the host delete
        // the card during the call, as nothing of the card is used afterwards.
        if (self && self->onDismiss) {
            const std::function<void()> dismiss = self->onDismiss;
            dismiss();
        }
    });
}
