// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/ActionCardView.h"

#include "ZorvikHUD/cards/ActionCardIcon.h"
#include "ZorvikHUD/cards/PrimaryPillView.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikHUD/design/HUDShapes.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/HoverIconButton.h"
#include "ZorvikHUD/design/ZorvikDesign.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <cmath>

namespace {

// Draws an action card in one of three forms and answers its presses. formFor picks the form from
// the state; apply then fills the labels, retires the old child views and builds new ones, and
// layoutContent places them from rectangles that the static layout functions compute. The height
// and width functions use the same measures as those layouts, so a number changed in one must be
// changed in the other. Decisions leave through onDecision, links through openLink. Band heights
// are cached by width until the next apply.
constexpr double margin = 13;
constexpr double textLeft = 44;
constexpr double headerHeight = 40;
constexpr double footerHeight = 44;
constexpr double bandLimit = 118;
constexpr double bandPadding = 16;
constexpr double shortBand = 36;
const QString checkMark = QStringLiteral(" \u2713");

bool isHttps(const std::optional<QString>& url)
{
    return url && url->startsWith(QLatin1String("https://"));
}

QFont valueFont(ActionCardField::Kind kind)
{
    return ZorvikDesign::Typography::system(12.5, kind == ActionCardField::Kind::meta ? QFont::Normal : QFont::Medium);
}

QColor valueColor(ActionCardField::Kind kind)
{
    return kind == ActionCardField::Kind::meta ? HUDCardPalette::text2() : HUDCardPalette::text();
}

double wrappedHeight(const QString& text, const QFont& font, double width)
{
    return HUDLabel::wrappedHeight(text, font, width);
}

double naturalWidth(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// One value of a chips row.
class ChipView : public QWidget {
public:
    ChipView(const QString& text, bool filled, QWidget* parent)
        : QWidget(parent)
        , text(text)
        , filled(filled)
    {
        setFont(ZorvikDesign::Typography::system(11, QFont::Medium));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    double labelWidth() const { return naturalWidth(text, font()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-point inset keeps the one-point outline, which is drawn centred on its path,
        // inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        QColor fill = HUDCardPalette::surface2();
        if (!filled)
            fill.setAlphaF(0.75f);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(filled ? HUDCardPalette::borderStrong() : HUDCardPalette::border(), 1));
        painter.drawPath(shape);
        const QFontMetricsF metrics(font());
        // placeChips gives a chip its label width plus 16, eight on either side. The extra half
        // point when eliding absorbs rounding to whole pixels, which could otherwise cut a label
        // that fits.
        const double room = std::min(labelWidth(), std::max(0.0, width() - 16.0));
        painter.setPen(HUDCardPalette::text());
        painter.drawText(QPointF(8, (height() - metrics.height()) / 2 + metrics.ascent()),
            metrics.elidedText(text, Qt::ElideRight, room + 0.5));
    }

private:
    QString text;
    bool filled;
};

// Places chips from `x` on while they end within `limit`; a chip that does not fit is hidden, and a later,
// narrower one may still show.
void placeChips(const QList<ChipView*>& chips, double x, double y, double limit)
{
    for (ChipView* chip : chips) {
        const double width = chip->labelWidth() + 16;
        // The gap of 5 is not counted against the limit. With x 58, limit 200 and labels 60, 90
        // and 30 wide, the first chip ends at 134, the second would start at 139 and end at 245
        // and is hidden, and the third takes that place and ends at 185.
        if (x + width <= limit) {
            chip->setGeometry(HUDShapes::pixels(QRectF(x, y, width, 18)));
            chip->show();
            x += width + 5;
        } else {
            chip->hide();
        }
    }
}

// A compact row of the expanded form: label, then the values as a line or as chips.
class FieldRowView : public QWidget {
public:
    FieldRowView(const ActionCardField& field, QWidget* parent)
        : QWidget(parent)
        , kind(field.kind)
        , label(new HUDLabel(field.label, ZorvikDesign::Typography::system(11), HUDCardPalette::text3(), this))
    {
        if (kind == ActionCardField::Kind::chips) {
            for (const QString& value : field.values)
                chips.append(new ChipView(value, false, this));
        } else {
            value = new HUDLabel(field.values.join(QLatin1String(", ")), valueFont(kind), valueColor(kind), this);
        }
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const double h = height();
        const double w = width();
        const QSizeF labelSize = label->naturalSize();
        label->setGeometry(HUDShapes::pixels(QRectF(0, (h - labelSize.height()) / 2, labelSize.width(), labelSize.height())));
        // Values start at 58 so that short labels line up in a column; a longer label pushes its
        // own row's values out. A label 40 wide gives 58, one 60.2 wide gives 61 + 8 = 69.
        const double x = std::max(std::ceil(labelSize.width()) + 8, 58.0);
        if (value != nullptr) {
            const double valueHeight = value->naturalSize().height();
            value->setGeometry(HUDShapes::pixels(QRectF(x, (h - valueHeight) / 2, std::max(w - x, 0.0), valueHeight)));
        }
        placeChips(chips, x, h / 2 - 9, w);
    }

private:
    ActionCardField::Kind kind;
    HUDLabel* label;
    HUDLabel* value = nullptr;
    QList<ChipView*> chips;
};

// A band of the proposal form: label on the left, the values wrapped to the right (scrolling when long) or
// shown as chips. While it does not scroll it lets every click through.
class ProposalBandView : public QWidget {
public:
    ProposalBandView(const ActionCardField& field, QWidget* parent)
        : QWidget(parent)
        , field(field)
        , label(new HUDLabel(field.label, ZorvikDesign::Typography::system(11), HUDCardPalette::text3(), this))
    {
        label->setVisible(!field.label.isEmpty());
        if (field.kind == ActionCardField::Kind::chips) {
            for (const QString& value : field.values)
                chips.append(new ChipView(value, true, this));
        } else {
            scroll = new QScrollArea(this);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // No scroller takes room from the text; the wheel and the keyboard still scroll it.
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setAutoFillBackground(false);
            scroll->viewport()->setAutoFillBackground(false);
            scrollBox = new GlassPanelView::FlippedContentView();
            scrollBox->setAutoFillBackground(false);
            value = new HUDLabel(
                field.values.join(QLatin1String(", ")), valueFont(field.kind), valueColor(field.kind), scrollBox);
            value->setMaximumLines(0);
            value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // The box was made without a parent; the scroll area takes ownership of it here. As it
            // is not resizable, resizeEvent has to size the box itself.
            scroll->setWidget(scrollBox);
            scroll->setWidgetResizable(false);
        }
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool scrolls() const { return scrolling; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const double w = width();
        const double h = height();
        double x = 13;
        // isVisibleTo asks whether the label would show once the band does; isVisible would be
        // false while the band is still hidden, and the text would be placed as if it had no
        // label.
        if (label->isVisibleTo(this)) {
            const QSizeF labelSize = label->naturalSize();
            // The label is centred on the first line, not on the band. For chips a line of 20 from
            // 8 puts its centre at 18, which is also the middle of a chip 18 high placed at 9.
            double lineHeight = 20;
            if (field.kind != ActionCardField::Kind::chips)
                lineHeight = std::ceil(QFontMetricsF(valueFont(field.kind)).lineSpacing());
            label->setGeometry(
                HUDShapes::pixels(QRectF(13, (lineHeight - labelSize.height()) / 2 + 8, labelSize.width(), labelSize.height())));
            // The 71, like the 13 without a label, must match bandTextWidth, or the band's height
            // is measured for another wrap width than the one used here.
            x = 71;
        }
        if (scroll == nullptr) {
            placeChips(chips, x, 9, w - 13);
            return;
        }
        const double visibleWidth = std::max(w - 13 - x, 0.0);
        const double visibleHeight = std::max(h - 16, 0.0);
        scroll->setGeometry(HUDShapes::pixels(QRectF(x, 8, visibleWidth, visibleHeight)));
        double textHeight = 20;
        if (visibleWidth > 1)
            textHeight = std::max(std::ceil(wrappedHeight(value->text(), value->font(), visibleWidth)), 20.0);
        scrollBox->resize(int(std::round(visibleWidth)), int(std::ceil(textHeight)));
        value->setGeometry(0, 0, int(std::round(visibleWidth)), int(std::ceil(textHeight)));
        // Text 60 high gets a band of 76 and 60 of visible height, so it stands still; text 150
        // high is capped at a band of 134, sees 118 and scrolls. The half point forgives rounding.
        scrolling = visibleHeight + 0.5 < textHeight;
        scroll->verticalScrollBar()->setValue(0);
        // The wheel reaches the text only when the band takes mouse events; otherwise presses fall
        // through to the card.
        setAttribute(Qt::WA_TransparentForMouseEvents, !scrolling);
    }

private:
    ActionCardField field;
    HUDLabel* label;
    HUDLabel* value = nullptr;
    QList<ChipView*> chips;
    QScrollArea* scroll = nullptr;
    GlassPanelView::FlippedContentView* scrollBox = nullptr;
    bool scrolling = false;
};

// The card's icon: an image scaled proportionally into its square.
class IconView : public QWidget {
public:
    using QWidget::QWidget;

    void setImage(std::optional<QImage> value)
    {
        image = std::move(value);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!image || image->isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF natural = image->deviceIndependentSize();
        const QSizeF fitted = natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(
            (width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.drawImage(target, *image);
    }

private:
    std::optional<QImage> image;
};

} // namespace

// The proposal's header tint and its rules, under everything else, inside the card's rounded outline.
class ActionCardView::Chrome : public QWidget {
public:
    explicit Chrome(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void set(std::optional<QRectF> headerRect, QList<QRectF> ruleRects, double radius)
    {
        header = headerRect;
        rules = std::move(ruleRects);
        cornerRadius = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        // Without the clip the header tint would fill the square corners outside the rounded
        // outline.
        painter.setClipPath(outline);
        if (header)
            painter.fillRect(*header, HUDCardPalette::accentQuiet());
        for (const QRectF& rule : rules)
            painter.fillRect(rule, HUDCardPalette::border());
    }

private:
    std::optional<QRectF> header;
    QList<QRectF> rules;
    double cornerRadius = 14;
};

// Done, failed, unconfirmed and cleared give a pill. Pending gives a pill or, without collapsing,
// the expanded form, and is the one state that can reach it. Collapsing has no effect on a
// proposed card, so a question to the user is not folded away.
ActionCardView::Form ActionCardView::formFor(ActionCardState state, bool collapsesPending)
{
    if (state.isTerminal() || (state == ActionCardState::pending && collapsesPending))
        return Form::pill;
    if (state == ActionCardState::proposed)
        return Form::proposal;
    return Form::expanded;
}

// With a label, a width of 477 leaves 477 - 71 - 13 = 393 for the text; without one it leaves 451.
// Too narrow a card gives 0, not a negative width.
double ActionCardView::bandTextWidth(double width, bool hasLabel)
{
    return std::max(width - (hasLabel ? 71.0 : 13.0) - 13.0, 0.0);
}

// No measured height means chips or no room for text, and gives the short band. Heights are
// rounded up first: 19 gives 36, 19.2 becomes 20 and also gives 36, 60 gives 76, and 150 is capped
// at 118 + 16 = 134, past which the band scrolls.
double ActionCardView::bandHeight(std::optional<double> measuredTextHeight)
{
    if (!measuredTextHeight)
        return shortBand;
    const double h = std::ceil(*measuredTextHeight);
    return h >= 20 ? std::min(h, bandLimit) + bandPadding : shortBand;
}

// Each band brings a rule of 1 above it, and the footer has one too: bands of 36 and 76 give 40 +
// 37 + 77 + 1 + 44 = 199. The 85 for no bands is the same sum, 40 + 1 + 44.
double ActionCardView::proposedHeight(const QList<double>& bandHeights)
{
    if (bandHeights.isEmpty())
        return 85;
    double height = headerHeight;
    for (double band : bandHeights)
        height += 1 + band;
    return height + 1 + footerHeight;
}

// Three rows and a link give 44 + 78 + 42 = 164. expandedLayout then ends the link at 41 + 78 + 32
// = 151, leaving the margin of 13; without a link the height is 122 and the last row ends at 109,
// again 13 short.
double ActionCardView::expandedHeight(int rows, bool hasLink)
{
    return 44 + 26.0 * rows + (hasLink ? 42 : 0);
}

double ActionCardView::pillHeight(bool showsDetail)
{
    return showsDetail ? 52 : 36;
}

// A status 100 wide over a detail of 140 with an arrow of 9.4 gives 140 + 44 + 10 + 8 + 13 = 215.
// The arrow's room is added to the wider of the two lines, and the result is cut to maxWidth.
double ActionCardView::pillWidth(
    double statusWidth, std::optional<double> detailWidth, std::optional<double> arrowWidth, double maxWidth)
{
    double width = std::max(statusWidth, detailWidth.value_or(0.0)) + textLeft;
    if (arrowWidth)
        width += std::ceil(*arrowWidth) + 8;
    width += margin;
    return std::min(width, maxWidth);
}

// A view not yet laid out has no useful width of its own, so its host's width less 24 stands in,
// and 477 when there is no host width either. This lets desiredHeight measure wrapped text early.
double ActionCardView::layoutWidth(double ownWidth, std::optional<double> hostWidth)
{
    if (ownWidth > 1)
        return ownWidth;
    if (hostWidth && *hostWidth > 1)
        return *hostWidth - 24;
    return 477;
}

ActionCardView::PillLayout ActionCardView::pillLayout(
    QSizeF size, QSizeF statusSize, std::optional<QSizeF> arrowSize, std::optional<QSizeF> detailSize)
{
    const double w = size.width();
    // With a detail line the first line is centred at 18, half the height of a plain pill, and the
    // detail starts at 36; otherwise the line is centred on the actual height.
    const double centre = detailSize ? 18 : size.height() / 2;
    PillLayout layout;
    layout.icon = QRectF(margin, centre - 11, 22, 22);
    layout.status
        = QRectF(textLeft, centre - statusSize.height() / 2, std::max(w - textLeft - margin, 0.0), statusSize.height());
    if (arrowSize) {
        layout.arrow = QRectF(
            w - margin - arrowSize->width(), centre - arrowSize->height() / 2, arrowSize->width(), arrowSize->height());
        // The status stops 8 short of the arrow: in a pill 215 wide an arrow of 10 starts at 192,
        // so the status gets 192 - 8 - 44 = 140.
        layout.status.setWidth(std::max(layout.arrow->left() - 8 - textLeft, 0.0));
    }
    if (detailSize)
        layout.detail = QRectF(textLeft, 36, std::max(w - textLeft - margin, 0.0), detailSize->height());
    return layout;
}

ActionCardView::ProposalLayout ActionCardView::proposalLayout(double w, const QList<double>& bandHeights,
    bool hasDismiss, QSizeF statusSize, std::optional<double> confirmTitleWidth, std::optional<QSizeF> hintSize)
{
    ProposalLayout layout;
    layout.header = QRectF(0, 0, w, headerHeight);
    layout.icon = QRectF(margin, 9, 22, 22);
    const double right = w - margin;
    double titleEnd = right;
    if (hasDismiss) {
        layout.dismiss = QRectF(right - 26, 7, 26, 26);
        titleEnd = layout.dismiss->left() - 8;
    }
    layout.title = QRectF(textLeft, 11, std::max(titleEnd - textLeft, 0.0), 18);
    double y = headerHeight;
    for (double band : bandHeights) {
        layout.rules.append(QRectF(0, y, w, 1));
        layout.bands.append(QRectF(0, y + 1, w, band));
        y += 1 + band;
    }
    layout.rules.append(QRectF(0, y, w, 1));
    const double centre = y + 1 + 22;
    double statusLimit = right;
    // The button outranks the hint when both are given. With a card width of 477 and a title of
    // 24, the button is 54 wide and starts at 410, so the status may reach 402.
    if (confirmTitleWidth) {
        const double width = *confirmTitleWidth + 30;
        layout.confirm = QRectF(right - width, centre - 16, width, 32);
        statusLimit = layout.confirm->left() - 8;
    } else if (hintSize) {
        layout.hint
            = QRectF(right - hintSize->width(), centre - hintSize->height() / 2, hintSize->width(), hintSize->height());
        statusLimit = layout.hint->left() - 8;
    }
    layout.status
        = QRectF(margin, centre - statusSize.height() / 2, std::max(statusLimit - margin, 0.0), statusSize.height());
    return layout;
}

ActionCardView::ExpandedLayout ActionCardView::expandedLayout(double w, int rows, std::optional<double> linkTitleWidth)
{
    ExpandedLayout layout;
    layout.icon = QRectF(margin, 11, 22, 22);
    layout.title = QRectF(textLeft, 13, std::max(w - textLeft - margin, 0.0), 18);
    for (int i = 0; i < rows; ++i)
        layout.rows.append(QRectF(textLeft, 37 + 26.0 * i, std::max(w - textLeft - margin, 0.0), 20));
    if (linkTitleWidth) {
        const double width = *linkTitleWidth + 30;
        layout.link = QRectF(w - margin - width, 41 + 26.0 * rows, width, 32);
    }
    return layout;
}

const QColor& ActionCardView::glassTint()
{
    static const QColor tint = [] {
        QColor color = HUDCardPalette::surface();
        color.setAlphaF(0.62f);
        return color;
    }();
    return tint;
}

ActionCardView::ActionCardView(
    const ActionCardSpec& spec, bool collapsesPending, GlassPanelView::Ground ground, QWidget* parent)
    : CardView(parent)
    , card(spec)
    , collapsing(collapsesPending)
    , glass(new GlassPanelView(14, glassTint(), ground, this))
{
    QWidget* content = glass->content();
    chrome = new Chrome(content);
    iconView = new IconView(content);
    iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel = new HUDLabel(
        QString(), ZorvikDesign::Typography::system(13.5, QFont::DemiBold), HUDCardPalette::text(), content);
    pillLabel = new HUDLabel(
        QString(), ZorvikDesign::Typography::system(13.5, QFont::Medium), HUDCardPalette::text(), content);
    detailLabel = new HUDLabel(QString(), ZorvikDesign::Typography::system(11), HUDCardPalette::text3(), content);
    arrow = new HUDLabel(
        QStringLiteral("\u2197"), ZorvikDesign::Typography::system(11), HUDCardPalette::text3(), content);
    arrow->hide();
    hintLabel = new HUDLabel(
        QStringLiteral("say \u201Cyes\u201D"), ZorvikDesign::Typography::system(11), HUDCardPalette::text3(), content);
    hintLabel->hide();
    PressableWidget::install(staticMetaObject);
    apply(spec);
}

ActionCardView::~ActionCardView() = default;

bool ActionCardView::drawsPill() const
{
    return form() == Form::pill;
}

ActionCardView::Form ActionCardView::form() const
{
    return formFor(card.state, collapsing);
}

void ActionCardView::clearContent()
{
    // Views may be in the middle of delivering the press that led here: retire them, delete them later.
    const auto retire = [](QWidget* view) {
        if (view == nullptr)
            return;
        // A retired view stays a child until the event loop deletes it, so it is hidden now to
        // keep it from showing among the new ones.
        view->hide();
        view->deleteLater();
    };
    for (QWidget* row : std::as_const(fieldViews))
        retire(row);
    fieldViews.clear();
    for (QWidget* band : std::as_const(bands))
        retire(band);
    bands.clear();
    retire(primary);
    retire(confirm);
    retire(dismissControl);
    // deleteLater leaves the objects alive for a while and the pointers would still be set, so
    // they are cleared by hand; layoutContent and desiredHeight take a set pointer to mean the
    // button exists.
    primary.clear();
    confirm.clear();
    dismissControl.clear();
}

void ActionCardView::apply(const ActionCardSpec& spec)
{
    card = spec;
    // The cache is keyed by width alone, so a new card at the same width would otherwise get the
    // old card's band heights.
    measuredBands.reset();
    const Form shape = form();

    std::optional<QImage> image;
    // An installed app's icon comes first, then the glyph, then the symbol for the app word. An
    // app that is not installed falls through to the symbol.
    if (card.bundleID)
        image = ActionCardIcon::installedAppIcon(*card.bundleID);
    if (!image)
        image = ActionCardIcon::symbol(card.glyph.value_or(ActionCardIcon::symbolName(card.app)));
    static_cast<IconView*>(iconView)->setImage(image);

    titleLabel->setText(card.title);
    titleLabel->setVisible(shape != Form::pill);

    // The tick belongs to the label text, so desiredWidth measures it and statusText returns it.
    pillLabel->setText(card.pill + (card.state == ActionCardState::done ? checkMark : QString()));
    pillLabel->setColor(statusColor());
    pillLabel->setFont(ZorvikDesign::Typography::system(
        13.5, card.state == ActionCardState::proposed ? QFont::DemiBold : QFont::Medium));
    pillLabel->setVisible(shape != Form::expanded);

    detailLabel->setText(card.detail.value_or(QString()));
    detailLabel->setVisible(showsDetail());

    clearContent();
    QWidget* content = glass->content();
    if (shape == Form::proposal) {
        buildProposal();
        // Without a decision handler there are no buttons, so the spoken answer is offered in
        // their place.
        hintLabel->setVisible(!onDecision);
    } else if (shape == Form::expanded) {
        for (const ActionCardField& field : std::as_const(card.fields)) {
            auto* row = new FieldRowView(field, content);
            row->show();
            fieldViews.append(row);
        }
        if (card.actionLabel && card.actionURL) {
            primary = new PrimaryPillView(*card.actionLabel, content);
            QPointer<ActionCardView> self(this);
            const QString url = *card.actionURL;
            // The guarded pointer turns a press into nothing once the card is gone, and the copied
            // URL stays that of the card this button was built for, even if another is applied.
            primary->setOnPress([self, url] {
                if (self)
                    self->openLink(url);
            });
            primary->show();
        }
        hintLabel->hide();
    } else {
        hintLabel->hide();
    }

    if (shape == Form::proposal)
        glass->setBorder(HUDCardPalette::accentLine(), 1.5);
    else
        glass->setBorder(HUDCardPalette::border(), 1);
    arrow->setVisible(showsArrow());
    glass->setCornerRadius(shape == Form::pill ? 18 : 14);
    if (isLink())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    setAccessibleName(accessibilityLabel());
    // Asked for directly because a new card at an unchanged size brings no resize event. It has to
    // follow the steps above, since it reads which labels are hidden and which buttons exist;
    // updateGeometry then tells a parent layout that the wanted size may differ.
    layoutContent();
    updateGeometry();
}

void ActionCardView::buildProposal()
{
    QWidget* content = glass->content();
    for (const ActionCardField& field : std::as_const(card.fields)) {
        auto* band = new ProposalBandView(field, content);
        band->show();
        bands.append(band);
    }
    // The handler is looked at when the bands are built, so one set later brings buttons only at
    // the next apply.
    if (!onDecision)
        return;
    QPointer<ActionCardView> self(this);
    confirm = new PrimaryPillView(QStringLiteral("Yes"), content);
    confirm->setOnPress([self] {
        if (self && self->onDecision) {
            // Called through a copy because the handler may replace onDecision or delete the card
            // while it runs, which would destroy the function being executed.
            const std::function<void(bool)> decide = self->onDecision;
            decide(true);
        }
    });
    confirm->show();
    dismissControl = new HoverIconButton(QStringLiteral("\u2715"), ZorvikDesign::Typography::system(12.5), false,
        QStringLiteral("Don't do it"), content);
    dismissControl->setOnPress([self] {
        if (self && self->onDecision) {
            const std::function<void(bool)> decide = self->onDecision;
            decide(false);
        }
    });
    dismissControl->show();
}

QList<double> ActionCardView::measuredBandHeights(double width) const
{
    // desiredHeight and layoutContent both ask for these heights, and measuring has to wrap the
    // text, so the last result is kept. Only an exactly equal width counts as a hit.
    if (measuredBands && measuredBands->first == width)
        return measuredBands->second;
    QList<double> heights;
    for (const ActionCardField& field : card.fields) {
        if (field.kind == ActionCardField::Kind::chips) {
            heights.append(bandHeight(std::nullopt));
            continue;
        }
        // Measured with the same joined text, font and width as ProposalBandView uses, so that
        // unscrolled text fits its band.
        const double textWidth = bandTextWidth(width, !field.label.isEmpty());
        if (textWidth <= 1) {
            heights.append(bandHeight(std::nullopt));
            continue;
        }
        heights.append(
            bandHeight(wrappedHeight(field.values.join(QLatin1String(", ")), valueFont(field.kind), textWidth)));
    }
    measuredBands = std::pair(width, heights);
    return heights;
}

double ActionCardView::desiredHeight() const
{
    switch (form()) {
    case Form::pill:
        return pillHeight(showsDetail());
    case Form::proposal: {
        const QWidget* host = parentWidget();
        const std::optional<double> hostWidth = host != nullptr ? std::optional<double>(host->width()) : std::nullopt;
        return proposedHeight(measuredBandHeights(layoutWidth(width(), hostWidth)));
    }
    case Form::expanded:
        // primary exists just when the card has both a label and a URL, so the height follows the
        // button that apply really built.
        return expandedHeight(int(card.fields.size()), !primary.isNull());
    }
    return 0;
}

bool ActionCardView::fitsContent() const
{
    return drawsPill();
}

double ActionCardView::desiredWidth(double maxWidth) const
{
    if (!drawsPill())
        return maxWidth;
    const std::optional<double> detail
        = showsDetail() ? std::optional(detailLabel->naturalSize().width()) : std::nullopt;
    const std::optional<double> arrowWidth = showsArrow() ? std::optional(arrow->naturalSize().width()) : std::nullopt;
    return pillWidth(pillLabel->naturalSize().width(), detail, arrowWidth, maxWidth);
}

QString ActionCardView::statusText() const
{
    return pillLabel->text();
}

QColor ActionCardView::statusColor() const
{
    switch (card.state) {
    case ActionCardState::proposed:
        return HUDStateStyle::brandAccent();
    case ActionCardState::done:
        return HUDCardPalette::good();
    case ActionCardState::failed:
        return HUDCardPalette::bad();
    case ActionCardState::unconfirmed:
        return ZorvikDesign::Status::warn();
    case ActionCardState::pending:
    case ActionCardState::cleared:
        break;
    }
    return HUDCardPalette::text();
}

bool ActionCardView::showsDetail() const
{
    // A collapsed pending card is a pill too but does not show its detail, so it stays 36 high.
    return card.state.isTerminal() && card.detail && !card.detail->isEmpty() && drawsPill();
}

bool ActionCardView::showsArrow() const
{
    // A proposed or pending card shows no arrow, and since isLink asks here, its body does not
    // open anything; an expanded card has its own button for that.
    return card.state.isTerminal() && isHttps(card.actionURL);
}

bool ActionCardView::showsHint() const
{
    // isHidden reports the explicit hide alone, so the answer holds even while the window itself
    // is not on screen.
    return form() == Form::proposal && !hintLabel->isHidden();
}

bool ActionCardView::isLink() const
{
    return showsArrow();
}

PrimaryPillView* ActionCardView::confirmButton() const
{
    return confirm;
}

HoverIconButton* ActionCardView::dismissButton() const
{
    return dismissControl;
}

PrimaryPillView* ActionCardView::linkButton() const
{
    return primary;
}

QWidget* ActionCardView::band(int index) const
{
    // An index out of range gives null.
    return bands.value(index);
}

QWidget* ActionCardView::fieldRow(int index) const
{
    return fieldViews.value(index);
}

void ActionCardView::resizeEvent(QResizeEvent* event)
{
    CardView::resizeEvent(event);
    layoutContent();
}

void ActionCardView::layoutContent()
{
    glass->setGeometry(rect());
    const QSizeF size = this->size();
    const double w = size.width();
    switch (form()) {
    case Form::pill: {
        const std::optional<QSizeF> arrowSize = showsArrow() ? std::optional(arrow->naturalSize()) : std::nullopt;
        const std::optional<QSizeF> detailSize
            = showsDetail() ? std::optional(detailLabel->naturalSize()) : std::nullopt;
        const PillLayout layout = pillLayout(size, pillLabel->naturalSize(), arrowSize, detailSize);
        iconView->setGeometry(HUDShapes::pixels(layout.icon));
        pillLabel->setGeometry(HUDShapes::pixels(layout.status));
        if (layout.arrow)
            arrow->setGeometry(HUDShapes::pixels(*layout.arrow));
        if (layout.detail)
            detailLabel->setGeometry(HUDShapes::pixels(*layout.detail));
        chrome->set(std::nullopt, {}, 18);
        break;
    }
    case Form::proposal: {
        const QList<double> heights = measuredBandHeights(w);
        const std::optional<double> confirmWidth = confirm ? std::optional(confirm->titleWidth()) : std::nullopt;
        const std::optional<QSizeF> hintSize
            = !confirm && !hintLabel->isHidden() ? std::optional(hintLabel->naturalSize()) : std::nullopt;
        const ProposalLayout layout
            = proposalLayout(w, heights, !dismissControl.isNull(), pillLabel->naturalSize(), confirmWidth, hintSize);
        iconView->setGeometry(HUDShapes::pixels(layout.icon));
        if (dismissControl && layout.dismiss)
            dismissControl->setGeometry(HUDShapes::pixels(*layout.dismiss));
        titleLabel->setGeometry(HUDShapes::pixels(layout.title));
        for (qsizetype i = 0; i < bands.size() && i < layout.bands.size(); ++i)
            bands[i]->setGeometry(HUDShapes::pixels(layout.bands[i]));
        if (confirm && layout.confirm)
            confirm->setGeometry(HUDShapes::pixels(*layout.confirm));
        if (layout.hint)
            hintLabel->setGeometry(HUDShapes::pixels(*layout.hint));
        pillLabel->setGeometry(HUDShapes::pixels(layout.status));
        chrome->set(layout.header, layout.rules, 14);
        break;
    }
    case Form::expanded: {
        const std::optional<double> linkWidth = primary ? std::optional(primary->titleWidth()) : std::nullopt;
        const ExpandedLayout layout = expandedLayout(w, int(fieldViews.size()), linkWidth);
        iconView->setGeometry(HUDShapes::pixels(layout.icon));
        titleLabel->setGeometry(HUDShapes::pixels(layout.title));
        for (qsizetype i = 0; i < fieldViews.size(); ++i)
            fieldViews[i]->setGeometry(HUDShapes::pixels(layout.rows[i]));
        if (primary && layout.link)
            primary->setGeometry(HUDShapes::pixels(*layout.link));
        chrome->set(std::nullopt, {}, 14);
        break;
    }
    }
    chrome->setGeometry(glass->content()->rect());
    chrome->lower();
}

void ActionCardView::mousePressEvent(QMouseEvent* event)
{
    if (isLink() && event->button() == Qt::LeftButton) {
        // Qt sends the release to the widget that accepted the press; passed on, the press would
        // go to the parent and the link would not open.
        event->accept();
        return;
    }
    CardView::mousePressEvent(event);
}

void ActionCardView::mouseReleaseEvent(QMouseEvent* event)
{
    // Opening on release lets the user back out by dragging off the card. isLink has checked that
    // actionURL is set, so it can be read here.
    if (isLink() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        openLink(*card.actionURL);
        return;
    }
    CardView::mouseReleaseEvent(event);
}

void ActionCardView::openLink(const QString& url)
{
    if (!url.startsWith(QLatin1String("https://")))
        return;
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
        return;
    QDesktopServices::openUrl(address);
}

QAccessible::Role ActionCardView::accessibleRole() const
{
    return isLink() ? QAccessible::Button : QAccessible::Grouping;
}

bool ActionCardView::accessibilityPerformPress()
{
    if (!isLink())
        return false;
    openLink(*card.actionURL);
    return true;
}

// Called in apply after the labels are set, because the pill form reads pillLabel, tick included.
// A proposal titled "Send" with a field To holding a and b and the pill "Ready" reads "Send, To:
// a, b, Ready".
QString ActionCardView::accessibilityLabel() const
{
    QStringList parts;
    switch (form()) {
    case Form::proposal:
        parts.append(card.title);
        for (const ActionCardField& field : card.fields) {
            const QString values = field.values.join(QLatin1String(", "));
            parts.append(field.label.isEmpty() ? values : field.label + QLatin1String(": ") + values);
        }
        parts.append(card.pill);
        break;
    case Form::pill:
        parts.append(pillLabel->text());
        if (card.actionLabel)
            parts.append(*card.actionLabel);
        break;
    case Form::expanded:
        parts.append(card.title);
        for (const ActionCardField& field : card.fields)
            parts.append(field.label + QLatin1String(": ") + field.values.join(QLatin1String(", ")));
        break;
    }
    return parts.join(QLatin1String(", "));
}
