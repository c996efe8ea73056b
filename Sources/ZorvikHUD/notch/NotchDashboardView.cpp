// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchDashboardView.h"

#include "ZorvikHUD/cards/CardView.h"
#include "ZorvikHUD/design/HUDCurves.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/HUDTween.h"
#include "ZorvikHUD/design/HoverIconButton.h"
#include "ZorvikHUD/design/KeycapChipsView.h"
#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/design/SymbolImages.h"
#include "ZorvikHUD/design/ZorvikDesign.h"
#include "ZorvikHUD/notch/NotchAskField.h"
#include "ZorvikHUD/notch/NotchCardHolder.h"
#include "ZorvikKit/Text.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace NotchDashboardLayout;

namespace {

constexpr double expandSeconds = 0.3;
constexpr double collapseSeconds = 0.16;
constexpr double captionFadeSeconds = 0.22;
constexpr double stateColourSeconds = 0.44;
constexpr double meterRestSeconds = 0.3;
constexpr double frameSeconds = 1.0 / 60;
// How long a change of state keeps the meter running; wake() renews it while the state is neither
// idle nor error.
constexpr double activeWakeSeconds = 2;
// The queued questions take at most this share of the ask field's width.
constexpr double queuedShare = 0.45;
// Dynamic property holding the visibility last asked of a child. The end of a fade reads it,
// because isVisible() is still true while a child fades out.
const char* const shownProperty = "zorvikShown";

std::array<double, HUDWave::barCount> restingHeights()
{
    std::array<double, HUDWave::barCount> heights;
    heights.fill(HUDWave::minHeight);
    return heights;
}

double tweenValue(const std::unique_ptr<HUDTween>& tween)
{
    return tween->value().toDouble();
}

void fadeTo(HUDTween& tween, double value, bool animated, double seconds, const QEasingCurve& curve)
{
    if (animated)
        tween.to(value, seconds, curve);
    else
        tween.set(value);
}

// Rendered on the first call and kept from then on. A render that yields nothing is kept too, so
// callers must test the optional before using it.
const std::optional<QImage>& watchEyeImage()
{
    static const std::optional<QImage> image
        = SymbolImages::render(QStringLiteral("eye.fill"), 18, ZorvikDesign::Ink::text(), 2);
    return image;
}

// Draws one line, elided at the right to fit the rectangle. Nothing is drawn at an opacity of
// 0.001 or less, and save/restore keeps the font, pen and opacity from reaching the next element.
void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment alignment, double opacity)
{
    if (opacity <= 0.001 || rect.width() <= 0 || text.isEmpty())
        return;
    painter.save();
    painter.setOpacity(opacity);
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    painter.restore();
}

} // namespace

// Order matters here: the tweens and controls must exist before relayout(), which positions the
// controls and fades both. The view starts collapsed, with the meter as the one tween at full
// opacity.
NotchDashboardView::NotchDashboardView(const NotchDisplayGeometry& display, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , clock(clock)
    , geometry(display)
    , t0(clock.now())
    , heights(restingHeights())
    , heightsFrom(restingHeights())
    , heightsTo(restingHeights())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    // A hidden widget gets its resize event only when it is about to be shown, so resizeEvent()
    // does not reach relayout() before the members below exist.
    resize(viewSize);

    auto repaint = [this](const QVariant&) { update(); };
    labelsOpacity = std::make_unique<HUDTween>(0.0, repaint, this);
    hintsOpacity = std::make_unique<HUDTween>(0.0, repaint, this);
    captionOpacity = std::make_unique<HUDTween>(0.0, repaint, this);
    meterOpacity = std::make_unique<HUDTween>(1.0, repaint, this);
    accent = std::make_unique<HUDTween>(HUDStateStyle::brandAccent(), repaint, this);

    // Runs from 0 to 1 as plain progress; shapeOnScreen() turns it into a shape between shapeFrom
    // and targetShape.
    shapeMotion.setStartValue(0.0);
    shapeMotion.setEndValue(1.0);
    connect(&shapeMotion, &QVariantAnimation::valueChanged, this, [this] { update(); });
    meterRest.setStartValue(0.0);
    meterRest.setEndValue(1.0);
    meterRest.setDuration(int(meterRestSeconds * 1000));
    connect(&meterRest, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // A bar going from 20 to 4 stands at 12 when t is 0.5. Only the meter's area is repainted,
        // not the whole view.
        for (size_t i = 0; i < heights.size(); ++i)
            heights[i] = heightsFrom[i] + (heightsTo[i] - heightsFrom[i]) * t;
        update(meterArea());
    });

    buildControls();
    refreshAccessibleName();
    targetShape = NotchDashboardLayout::shape(
        shapeSize(geometry, false, false, std::nullopt, std::nullopt), viewSize.width(), false);
    shapeFrom = targetShape;
    relayout(false);
}

NotchDashboardView::~NotchDashboardView()
{
    // Both timers' callbacks call into this view, so they are cancelled before its members go.
    haltTimers();
}

void NotchDashboardView::buildControls()
{
    using ZorvikDesign::Typography::system;

    chips = new KeycapChipsView(KeycapChipsView::defaultGlyphs(), this);
    chips->hide();

    ask = new NotchAskField(this);
    ask->setFont(system(12.5));
    QPalette colors = ask->palette();
    colors.setColor(QPalette::Text, ZorvikDesign::Ink::text());
    colors.setColor(QPalette::PlaceholderText, ZorvikDesign::Ink::text3());
    ask->setPalette(colors);
    // The owner is asked for the keyboard first, since focus in a window that is not active brings
    // no keystrokes. The focus event that follows reaches eventFilter(), which marks the field as
    // being edited.
    ask->onClaimFocus = [this] {
        if (onClaimKeyboard)
            onClaimKeyboard();
        ask->setFocus(Qt::MouseFocusReason);
    };
    ask->installEventFilter(this);
    // Fires for changes made in code as well as for typing, so each clear() of a filled field also
    // drops the kept mark and refreshes the composing state.
    connect(ask, &QLineEdit::textChanged, this, [this] {
        // A question put back and then wiped out is kept no more.
        if (ask->text().isEmpty())
            kept.reset();
        refreshComposing();
    });
    applyAskFocusLook(false);
    applyAskPlaceholder();
    ask->hide();

    // Builds a hidden button that reports `control` through onOpen. The callback is looked up at
    // the press, so it may be set after construction.
    auto button
        = [this](const QString& glyph, double size, bool rotates, const QString& spoken, const QString& control) {
              auto* made = new HoverIconButton(glyph, system(size), rotates, spoken, this);
              made->setOnPress([this, control] {
                  if (onOpen)
                      onOpen(control);
              });
              made->takesFirstClick = true;
              made->hide();
              return made;
          };
    cog = button(QStringLiteral("⚙"), 15, true, QStringLiteral("Settings"), QStringLiteral("open_settings"));
    dock
        = button(QStringLiteral("➤"), 13.5, false, QStringLiteral("Move Zorvik"), QStringLiteral("toggle_dock_cursor"));
    dock->setOn(false);
    dock->setToolTip(QStringLiteral("Dock Cursor"));
    connections
        = button(QStringLiteral("+"), 13.5, false, QStringLiteral("Connections"), QStringLiteral("open_connections"));
    // Sends the same control as the cog, so one name both opens and closes the settings.
    closer
        = button(QStringLiteral("✕"), 12.5, false, QStringLiteral("Close Settings"), QStringLiteral("open_settings"));

    reasonLabel = new QLabel(this);
    reasonLabel->setFont(system(12));
    reasonLabel->setWordWrap(true);
    reasonLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so angle brackets in a reason are shown as they are and not read as markup.
    reasonLabel->setTextFormat(Qt::PlainText);
    QPalette ink = reasonLabel->palette();
    ink.setColor(QPalette::WindowText, ZorvikDesign::Ink::text());
    reasonLabel->setPalette(ink);
    reasonLabel->hide();

    // A child of the ask field: its coordinates are the field's own, and it hides and fades
    // together with it.
    queuedLabel = new QLabel(ask);
    queuedLabel->setFont(system(11));
    queuedLabel->setTextFormat(Qt::PlainText);
    queuedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Clicks on the label go through to the field beneath.
    queuedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ink = queuedLabel->palette();
    ink.setColor(QPalette::WindowText, ZorvikDesign::Ink::text2());
    queuedLabel->setPalette(ink);
    queuedLabel->hide();

    // Created after the other controls, the two slots are stacked above them where they overlap.
    cardSlot = new NotchScreenSlot(this);
    cardSlot->setCornerRadius(24);
    cardSlot->hide();
    pageSlot = new NotchScreenSlot(this);
    pageSlot->setCornerRadius(24);
    pageSlot->hide();
}

// The shape as drawn at this moment, which differs from targetShape only while a transition runs.
// Painting uses it, and relayout() uses it as the start of a new transition.
NotchDashboardLayout::Shape NotchDashboardView::shapeOnScreen() const
{
    if (shapeMotion.state() != QAbstractAnimation::Running)
        return targetShape;
    return interpolate(shapeFrom, targetShape, shapeMotion.currentValue().toDouble());
}

NotchDashboardLayout::Visibility NotchDashboardView::visibility() const
{
    return NotchDashboardLayout::visibility(expanded, hosted.has_value(), decision, receipt, !captionText.isEmpty());
}

// The brain's status shows only while resting; in the other states the label of the state itself
// wins, even with the brain down.
QString NotchDashboardView::stateText() const
{
    if (shownState == HUD::State::idle && brainStatus == NotchBrainStatus::down)
        return QStringLiteral("Offline");
    if (shownState == HUD::State::idle && brainStatus == NotchBrainStatus::starting)
        return QStringLiteral("Starting…");
    return HUDStateStyle::label(shownState);
}

void NotchDashboardView::refreshAccessibleName()
{
    // The name and the state label are painted: this is how they are read out.
    setAccessibleName(name + QStringLiteral(": ") + stateText());
}

// A brain that is still starting keeps the idle colour; only one that is down changes it.
QColor NotchDashboardView::accentFor(HUD::State state) const
{
    // Resting with the brain down is trouble, in the colour the tray shows it in.
    if (state == HUD::State::idle && brainStatus == NotchBrainStatus::down)
        return HUDStateStyle::accent(HUD::State::error);
    return HUDStateStyle::accent(state);
}

// A reason is kept only for a brain that is down; text given with another status is dropped.
// Leading and trailing blanks do not count as a change, so repeating the same status and reason
// does nothing.
void NotchDashboardView::setBrain(NotchBrainStatus status, const QString& why)
{
    const QString trimmed = status == NotchBrainStatus::down ? Text::trimmed(why) : QString();
    if (status == brainStatus && trimmed == reason)
        return;
    brainStatus = status;
    reason = trimmed;
    reasonLabel->setText(reason);
    accent->to(accentFor(shownState), stateColourSeconds, HUDCurves::settle());
    refreshAccessibleName();
    // The reason and the hints share one place, so a reason coming or going must swap them. While
    // collapsed the swap is made without animation.
    fadeContent(expanded, captionFadeSeconds, HUDCurves::settle());
    update();
}

QString NotchDashboardView::brainReason() const
{
    return reason;
}

bool NotchDashboardView::showsReason() const
{
    return visibility().hints && !reason.isEmpty();
}

// Puts a question back into the field, but leaves alone anything the user has typed since. The
// kept mark is what lets the text survive commitAsk() and a collapse.
void NotchDashboardView::keepQuestion(const QString& question)
{
    const QString trimmed = Text::trimmed(question);
    if (trimmed.isEmpty() || !Text::trimmed(ask->text()).isEmpty())
        return;
    ask->setText(trimmed);
    kept = trimmed;
}

void NotchDashboardView::setQueued(const QStringList& questions)
{
    if (questions == queued)
        return;
    queued = questions;
    // The full text is read out, even where the painted label is elided.
    queuedLabel->setAccessibleName(queuedText());
    placeQueued();
}

// One question reads "Queued: first", three read "Queued (3): first". The number is filled in
// before the question is appended, so a "%1" in a question stays as typed.
QString NotchDashboardView::queuedText() const
{
    if (queued.isEmpty())
        return {};
    const QString first = Text::trimmed(queued.first());
    if (queued.size() == 1)
        return QStringLiteral("Queued: ") + first;
    return QStringLiteral("Queued (%1): ").arg(queued.size()) + first;
}

// Fits the label into the right end of the ask field and moves the text margin to match. It
// depends on the field's width, so layoutContent() calls it again after placing the field.
void NotchDashboardView::placeQueued()
{
    const int inset = int(PaddedAskCell::horizontalInset);
    if (queued.isEmpty()) {
        queuedLabel->hide();
        queuedLabel->clear();
        ask->setTextMargins(inset, 0, inset, 0);
        return;
    }
    const QFontMetricsF metrics(queuedLabel->font());
    // A field 400 wide gives the label at most 180 points.
    const qreal widest = std::max<qreal>(0, ask->width() * queuedShare);
    const QString shown = metrics.elidedText(queuedText(), Qt::ElideRight, widest);
    // Rounded up, since cutting off the fraction could leave the label narrower than its text.
    const int width = int(std::ceil(std::min(metrics.horizontalAdvance(shown), widest)));
    queuedLabel->setText(shown);
    queuedLabel->setGeometry(ask->width() - inset - width, 0, width, ask->height());
    queuedLabel->show();
    // Typed text stops short of it.
    ask->setTextMargins(inset, 0, inset + width + 8, 0);
}

QColor NotchDashboardView::accentTarget() const
{
    return accent->target().value<QColor>();
}

QString NotchDashboardView::placeholder() const
{
    return ask->placeholderText();
}

QString NotchDashboardView::observingTooltip()
{
    return QStringLiteral("Zorvik is observing your screen while you're idle (opt-in; reads text, never screenshots).");
}

// Looks through the holder that setCardBody() wraps around a card; other content is returned as it
// is.
QWidget* NotchDashboardView::cardOnShow() const
{
    QWidget* content = cardSlot->content();
    if (auto* holder = qobject_cast<NotchCardHolder*>(content))
        return holder->card();
    return content;
}

// Collapsing ends what belongs to the open panel: the caption, a receipt or card, and typing. A
// pending decision stays in its slot and is there again at the next opening. The flags are reset
// before relayout(), which works out size and visibility from them.
void NotchDashboardView::setExpanded(bool value, bool animated)
{
    if (value == expanded)
        return;
    expanded = value;
    if (!expanded) {
        captionText.clear();
        if (receipt) {
            receipt = false;
            cardBodyHeight.reset();
            cardSlot->dismiss();
        }
        // Reset before the field is cleared, so the text change already sees editing as over.
        editingAsk = false;
        // A question put back because it could not be asked waits for the next time.
        if (!ask->text().isEmpty() && !kept)
            ask->clear();
        applyAskFocusLook(false);
        releaseKeyboard();
        refreshComposing();
    }
    relayout(animated);
}

void NotchDashboardView::setCaption(const QString& text)
{
    // A caption that arrives while collapsed is dropped, not saved for the next opening.
    const QString shown = expanded ? text : QString();
    if (shown == captionText)
        return;
    // Hints and caption change places only between no caption and some caption; new words in a
    // caption already showing just need a repaint.
    const bool swap = shown.isEmpty() != captionText.isEmpty();
    captionText = shown;
    update();
    if (swap)
        fadeContent(expanded, captionFadeSeconds, HUDCurves::settle());
}

void NotchDashboardView::setAssistantName(const QString& value)
{
    const QString trimmed = Text::trimmed(value);
    if (trimmed.isEmpty() || trimmed == name)
        return;
    name = trimmed;
    applyAskPlaceholder();
    refreshAccessibleName();
    update();
}

void NotchDashboardView::setDocked(bool value)
{
    docked = value;
    dock->setOn(value);
    dock->setToolTip(value ? QStringLiteral("Undock Cursor") : QStringLiteral("Dock Cursor"));
}

void NotchDashboardView::setObserving(bool value)
{
    if (value == observing)
        return;
    observing = value;
    // The positions and the tooltip area come from content(), which depends on whether the eye is
    // shown.
    relayout(false);
}

void NotchDashboardView::placeCard(QWidget* body, qreal desiredHeight)
{
    cardSlot->place(body, desiredHeight);
}

void NotchDashboardView::dismissCard()
{
    cardSlot->dismiss();
}

// A decision takes the slot from a receipt or card. Passing the body already in the slot does not
// place it again, and passing null empties the slot only if a decision was pending, so a receipt
// is left alone.
void NotchDashboardView::setDecisionBody(QWidget* body)
{
    if (body) {
        if (cardSlot->content() != body) {
            placeCard(body, decisionBody);
            receipt = false;
            cardBodyHeight.reset();
        }
    } else if (decision) {
        dismissCard();
    }
    // Set after the branches above, which need to know whether a decision was pending before this
    // call.
    decision = body != nullptr;
    // The collapsed shape does not depend on the card, so nothing moves now; setExpanded() lays it
    // out at the next opening.
    if (expanded)
        relayout(true);
}

// A receipt never displaces a pending decision. Null removes whatever the receipt flag stands for,
// which includes a card from setCardBody().
void NotchDashboardView::setReceiptBody(QWidget* body)
{
    if (body) {
        if (cardSlot->content() == body)
            return;
        if (decision) {
            // Refused: nobody else holds it.
            if (!body->parent())
                body->deleteLater();
            return;
        }
        receipt = true;
        // Without a measured height the panel falls back to the 96-point home body.
        cardBodyHeight.reset();
        placeCard(body, homeBody);
    } else {
        if (!receipt)
            return;
        receipt = false;
        cardBodyHeight.reset();
        dismissCard();
    }
    if (expanded)
        relayout(true);
}

// Shows a card at its own measured height. It sets the receipt flag too, so it shares a receipt's
// visibility and goes away on collapse; cardBodyHeight is what tells it from a plain receipt.
// While a decision is pending the card is refused, and deleted if it has no parent.
void NotchDashboardView::setCardBody(CardView* card)
{
    if (card) {
        if (decision) {
            if (!card->parent())
                card->deleteLater();
            return;
        }
        receipt = true;
        // Qualified because the member of the same name hides the function. A card wanting 400
        // points is held at 350, one wanting 40 gets 96.
        cardBodyHeight = NotchDashboardLayout::cardBodyHeight(card->desiredHeight());
        placeCard(new NotchCardHolder(card), *cardBodyHeight);
    } else {
        // Without a measured card there is nothing to remove, so a decision or a plain receipt
        // stays.
        if (!cardBodyHeight)
            return;
        receipt = false;
        cardBodyHeight.reset();
        dismissCard();
    }
    if (expanded)
        relayout(true);
}

// For a card whose content has changed its height. Nothing happens unless the slot holds a holder
// that still has its card.
void NotchDashboardView::remeasureCardBody()
{
    auto* holder = qobject_cast<NotchCardHolder*>(cardSlot->content());
    if (!cardBodyHeight || !holder || !holder->card())
        return;
    const qreal height = NotchDashboardLayout::cardBodyHeight(holder->card()->desiredHeight());
    // An unchanged height must not start a new transition.
    if (height == *cardBodyHeight)
        return;
    cardBodyHeight = height;
    cardSlot->setDesiredHeight(height);
    if (expanded)
        relayout(true);
}

// Brings shape, positions and visibility in line with the current flags; callers change the flags
// first. Opening takes 0.3 seconds and closing 0.16. If animated and the target is unchanged, a
// transition already under way runs on undisturbed and only the content is placed and faded anew.
void NotchDashboardView::relayout(bool animated)
{
    const Shape next = NotchDashboardLayout::shape(
        shapeSize(geometry, expanded, decision, cardBodyHeight, hosted), width(), expanded);
    const double seconds = expanded ? expandSeconds : collapseSeconds;
    const QEasingCurve curve = expanded ? HUDCurves::grow() : HUDCurves::shrink();
    if (animated && next != targetShape) {
        // From the shape on screen, so a transition interrupted by the opposite one carries on from there.
        shapeFrom = shapeOnScreen();
        // Stopped only after shapeFrom has been read: once stopped, shapeOnScreen() returns
        // targetShape and the panel would jump there before moving.
        shapeMotion.stop();
        targetShape = next;
        shapeMotion.setDuration(int(seconds * 1000));
        shapeMotion.setEasingCurve(curve);
        shapeMotion.start();
    } else if (!animated) {
        shapeMotion.stop();
        targetShape = next;
        shapeFrom = next;
    }
    // Content goes straight to its final place; only the outline moves, and paintEvent() clips
    // what it paints to it.
    layoutContent();
    fadeContent(animated, seconds, curve);
    update();
}

void NotchDashboardView::setHoldKeys(const QStringList& keycaps)
{
    chips->setGlyphs(keycaps);
    // Other keycaps may have another width, which shifts the content but not the shape.
    layoutContent();
}

// Computes the rectangles for the target shape and hands them to the child widgets. The result is
// kept in `layout`, from which paintEvent() takes the painted elements and event() the eye's
// tooltip area.
void NotchDashboardView::layoutContent()
{
    const ControlWidths widths {
        cog->desiredWidth(), dock->desiredWidth(), connections->desiredWidth(), chips->desiredWidth()};
    layout = content(geometry, targetShape, width(), expanded, hosted.has_value(), observing, widths);
    closer->setGeometry(layout.closeButton.toRect());
    cog->setGeometry(layout.cog.toRect());
    dock->setGeometry(layout.dockButton.toRect());
    connections->setGeometry(layout.connectionsButton.toRect());
    chips->setGeometry(layout.keycaps.toRect());
    ask->setGeometry(layout.askField.toRect());
    // Must follow the field's new geometry, whose width it reads.
    placeQueued();
    // The reason takes the hints' place, and their keycaps' too: over both their lines.
    reasonLabel->setGeometry(QRectF(layout.caption.left(), layout.hintTitle.top(), layout.caption.width(),
        layout.hintSubtitle.bottom() - layout.hintTitle.top() + 8)
                                 .toRect());
    cardSlot->setGeometry(layout.decisionSlot.toRect());
    pageSlot->setGeometry(layout.screenSlot.toRect());
}

// Applies visibility() to both kinds of content: painted elements through opacity tweens, child
// widgets through setSubview(). The curve shapes the tweens only; the widgets fade with their
// animation's own easing.
void NotchDashboardView::fadeContent(bool animated, double seconds, const QEasingCurve& curve)
{
    const Visibility v = visibility();
    // A reason pushes out the hints and the keycaps, but only where hints would be shown at all.
    const bool why = v.hints && !reason.isEmpty();
    fadeTo(*labelsOpacity, v.labels ? 1 : 0, animated, seconds, curve);
    fadeTo(*hintsOpacity, v.hints && !why ? 1 : 0, animated, seconds, curve);
    fadeTo(*captionOpacity, v.caption ? 1 : 0, animated, seconds, curve);
    setSubview(chips, v.hints && !why, animated, seconds);
    setSubview(reasonLabel, why, animated, seconds);
    setSubview(cog, v.controls, animated, seconds);
    setSubview(ask, v.controls, animated, seconds);
    setSubview(dock, v.controls, animated, seconds);
    setSubview(connections, v.controls, animated, seconds);
    setSubview(closer, v.closeButton, animated, seconds);
    fadeTo(*meterOpacity, v.meter ? 1 : 0, animated, seconds, curve);
    setSubview(cardSlot, v.cardSlot, animated, seconds);
    setSubview(pageSlot, v.screenSlot, animated, seconds);
}

// Shows or hides a child, fading it over `seconds` if animated. The opacity effect and the
// animation are created when first needed and then reused. The wish is recorded first, so that a
// fade ending later acts on the latest one.
void NotchDashboardView::setSubview(QWidget* view, bool visible, bool animated, double seconds)
{
    view->setProperty(shownProperty, visible);
    // A web page does not survive an opacity effect on the way to the screen: it just comes and goes.
    if (view == pageSlot) {
        view->setVisible(visible);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        // Starts from what is on screen, so a hidden child fades in from 0 and a visible one fades
        // out from 1.
        effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(view->isVisible() ? 1 : 0);
        view->setGraphicsEffect(effect);
    }
    // Stopping a fade midway does not emit finished(), so an interrupted fade-out does not hide
    // the child.
    auto* fade = view->findChild<QPropertyAnimation*>(QStringLiteral("fade"), Qt::FindDirectChildrenOnly);
    if (fade)
        fade->stop();
    // Shown before fading in, or the fade would not be seen; a child fading out stays visible
    // until the end.
    if (visible)
        view->show();
    if (!animated || seconds <= 0) {
        effect->setOpacity(visible ? 1 : 0);
        // A fully shown child is painted directly, without the detour through the effect.
        effect->setEnabled(!visible);
        view->setVisible(visible);
        return;
    }
    effect->setEnabled(true);
    if (!fade) {
        fade = new QPropertyAnimation(effect, "opacity", view);
        fade->setObjectName(QStringLiteral("fade"));
    }
    // The animation is reused, so without this a further handler would be added at each fade.
    fade->disconnect(this);
    fade->setDuration(int(seconds * 1000));
    // Starts at the current opacity: a fade-out turned around at 0.4 goes back up from 0.4 without
    // a jump.
    fade->setStartValue(effect->opacity());
    fade->setEndValue(visible ? 1.0 : 0.0);
    connect(fade, &QPropertyAnimation::finished, this, [view, effect] {
        // Only when nothing has asked for it to show again in the meantime.
        const bool shown = view->property(shownProperty).toBool();
        if (!shown)
            view->hide();
        effect->setEnabled(!shown);
    });
    fade->start();
}

void NotchDashboardView::applyAskFocusLook(bool focused)
{
    if (focused)
        ask->setFieldColors(ZorvikDesign::Surface::deep(), HUDStateStyle::brandAccent());
    else
        ask->setFieldColors(ZorvikDesign::Surface::control(), ZorvikDesign::Border::control());
}

void NotchDashboardView::applyAskPlaceholder()
{
    ask->setPlaceholderText(QStringLiteral("Ask ") + name + QStringLiteral("…"));
    ask->setAccessibleName(QStringLiteral("Ask ") + name);
}

// Sends the trimmed question and ends editing. A blank field does nothing and keeps the keyboard.
void NotchDashboardView::commitAsk()
{
    const QString question = Text::trimmed(ask->text());
    if (question.isEmpty())
        return;
    // Mark and text are cleared before onSubmit, so a handler that calls keepQuestion() at once
    // finds the field empty and can put the question back.
    kept.reset();
    ask->clear();
    if (onSubmit)
        onSubmit(question);
    editingAsk = false;
    // Unless the question came straight back, not asked.
    if (!ask->text().isEmpty() && !kept)
        ask->clear();
    applyAskFocusLook(false);
    releaseKeyboard();
    refreshComposing();
}

// Escape discards the text, a kept question included, whereas a collapse leaves a kept one in
// place.
void NotchDashboardView::endComposing()
{
    kept.reset();
    editingAsk = false;
    if (!ask->text().isEmpty())
        ask->clear();
    applyAskFocusLook(false);
    releaseKeyboard();
    refreshComposing();
}

// Does nothing while a screen is hosted, so the keyboard stays with it. Otherwise the field loses
// focus, and the owner is told only if this window was the active one.
void NotchDashboardView::releaseKeyboard()
{
    if (hosted)
        return;
    const bool hadKeyboard = window()->isActiveWindow();
    if (ask->hasFocus())
        ask->clearFocus();
    // Keystrokes go back to the application the user was in.
    if (hadKeyboard && onReleaseKeyboard)
        onReleaseKeyboard();
}

// Composing means editing with more than blanks in the field. Only changes are reported, and the
// new value is stored before the callback, so a nested call finds nothing left to report.
void NotchDashboardView::refreshComposing()
{
    const bool now = editingAsk && !Text::trimmed(ask->text()).isEmpty();
    if (now == composing)
        return;
    composing = now;
    if (onComposingChange)
        onComposingChange(now);
}

// Follows the ask field's focus and takes Return, Enter and Escape from it. Returning true keeps
// those keys from the field; the rest reaches it as usual.
bool NotchDashboardView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != ask)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        editingAsk = true;
        applyAskFocusLook(true);
        refreshComposing();
        break;
    case QEvent::FocusOut:
        editingAsk = false;
        applyAskFocusLook(false);
        refreshComposing();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitAsk();
            return true;
        }
        if (key == Qt::Key_Escape) {
            endComposing();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void NotchDashboardView::apply(HUD::State state)
{
    if (state == shownState)
        return;
    shownState = state;
    accent->to(accentFor(state), stateColourSeconds, HUDCurves::settle());
    refreshAccessibleName();
    update();
    // Going idle does not stop the meter here; a settle timer already running does so when it
    // expires.
    if (state != HUD::State::idle)
        wake(activeWakeSeconds);
}

// Keeps the meter moving for at least `seconds`. When the time is up, an active state renews it
// for 2 seconds, while idle and error let the bars come to rest. A hidden view is not driven.
void NotchDashboardView::wake(double seconds)
{
    if (!isVisible())
        return;
    startDriving();
    // The newest call decides the end: wake(2) at 0 and again at 1.5 runs until 3.5, not 2.
    if (settleTimer)
        settleTimer->cancel();
    settleTimer = clock.schedule(Clock::seconds(seconds), this, [this] {
        if (shownState != HUD::State::idle && shownState != HUD::State::error)
            wake(activeWakeSeconds);
        else
            stopDriving();
    });
}

// Calling it while already driving changes nothing, so a renewed wake() does not restart the wave.
void NotchDashboardView::startDriving()
{
    if (driving || !isVisible())
        return;
    driving = true;
    t0 = clock.now();
    // The return to rest writes the same heights and would fight with the frames.
    meterRest.stop();
    driver = clock.schedule(Clock::seconds(frameSeconds), this, [this] { tick(); });
}

// One frame: eases the microphone level towards its target, computes the bars for the time since
// t0 and schedules the next frame. The chain ends when haltTimers() clears the flag and cancels
// the timer.
void NotchDashboardView::tick()
{
    if (!driving)
        return;
    eased = HUDWave::easedMic(eased, target);
    const double t = std::chrono::duration<double>(clock.now() - t0).count();
    layoutMeter(HUDWave::heights(shownState, t, eased), false);
    driver = clock.schedule(Clock::seconds(frameSeconds), this, [this] { tick(); });
}

// The timers halt first, so no further frame overwrites the resting heights. Clearing both levels
// makes the next drive start from silence.
void NotchDashboardView::stopDriving()
{
    haltTimers();
    eased = 0;
    target = 0;
    layoutMeter(restingHeights(), true);
}

void NotchDashboardView::haltTimers()
{
    driving = false;
    if (driver)
        driver->cancel();
    if (settleTimer)
        settleTimer->cancel();
    driver.reset();
    settleTimer.reset();
}

// Takes new bar heights, at once for a frame or gliding from the current heights for the return to
// rest. heightsTo is set either way because meterArea() reads it.
void NotchDashboardView::layoutMeter(const std::array<double, HUDWave::barCount>& next, bool animated)
{
    heightsTo = next;
    meterRest.stop();
    if (animated) {
        heightsFrom = heights;
        meterRest.start();
    } else {
        heights = next;
    }
    update(meterArea());
}

void NotchDashboardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(false);
}

bool NotchDashboardView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // A help event away from the eye, or with no eye shown, hides a tooltip still open.
        if (layout.eyeTooltip && layout.eyeTooltip->contains(help->pos()))
            QToolTip::showText(help->globalPos(), observingTooltip(), this, layout.eyeTooltip->toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// A press in the band is remembered and accepted, so its release comes here too. The band follows
// the target shape, even while the outline is still moving.
void NotchDashboardView::mousePressEvent(QMouseEvent* event)
{
    const std::optional<QRectF> band
        = tapBand(targetShape.rect, geometry.notchHeight(), bool(onTap) && !hosted.has_value());
    if (band && band->contains(event->position())) {
        pressOrigin = event->position();
        event->accept();
        return;
    }
    pressOrigin.reset();
    QWidget::mousePressEvent(event);
}

void NotchDashboardView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressOrigin) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Taken and cleared in one step, so a press serves for one release at most.
    const QPointF down = *std::exchange(pressOrigin, std::nullopt);
    // Worked out again, since the shape or a hosted screen may have changed since the press. A
    // move from (100, 10) to (104, 13) is still a tap, one to (105, 10) is not.
    const std::optional<QRectF> band
        = tapBand(targetShape.rect, geometry.notchHeight(), bool(onTap) && !hosted.has_value());
    if (band && isTap(down, event->position(), *band) && onTap)
        onTap();
}

// The shadow for this outline, cached until the shape or the view's size changes. A panel at rest
// reuses it, for instance when only the meter moves, while a transition redraws it as the shape
// changes.
const QImage& NotchDashboardView::shadowImage(const Shape& now, const QPainterPath& path) const
{
    const std::pair<Shape, QSize> key {now, size()};
    if (shadowKey == key)
        return shadowCache;
    // A soft drop shadow: the outline, lowered, drawn small and scaled up smoothly, which blurs it by about
    // the shadow's radius.
    const qreal factor = std::max<qreal>(2, now.shadowRadius / 2);
    // A radius of 20 gives a factor of 10, so a view of 660 × 470 is drawn at 66 × 47. At least
    // one pixel each way keeps the image valid.
    const QSize small = (QSizeF(size()) / factor).toSize().expandedTo(QSize(1, 1));
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is scaled.
        QPainter shade(&image);
        shade.setRenderHint(QPainter::Antialiasing);
        // Lets the outline and the offset be given in view coordinates.
        shade.scale(1 / factor, 1 / factor);
        QColor colour(0, 0, 0);
        colour.setAlphaF(float(now.shadowOpacity));
        shade.fillPath(path.translated(0, now.shadowOffset), colour);
    }
    shadowCache = image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shadowKey = key;
    return shadowCache;
}

// The area to repaint for the meter, measured with the bars at one common height. That height is
// at least maxHeight, so taller bars of the frame before are cleared when the new ones are
// shorter.
QRect NotchDashboardView::meterArea() const
{
    double top = HUDWave::maxHeight;
    for (size_t i = 0; i < heights.size(); ++i)
        top = std::max({top, heights[i], heightsTo[i]});
    std::array<double, HUDWave::barCount> tallest;
    tallest.fill(top);
    QRectF area;
    for (const QRectF& bar : meterBars(tallest, geometry, targetShape, expanded))
        area = area.united(bar);
    // Two extra points on each side take in the smoothed edges.
    return area.toAlignedRect().adjusted(-2, -2, 2, 2);
}

// Paints from back to front: shadow, shape, body gradient, then the dot, eye, meter and texts. The
// outline is the one on screen now, whereas the content is placed for the target shape.
void NotchDashboardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Shape now = shapeOnScreen();
    const QPainterPath path = outline(now);

    if (now.shadowOpacity > 0.01 && now.shadowRadius > 0)
        painter.drawImage(QRectF(rect()), shadowImage(now, path));

    painter.fillPath(path, ZorvikDesign::Surface::void_());
    painter.save();
    // Cuts the content to the moving outline, so an opening panel uncovers it; the shadow is drawn
    // before this because it lies outside.
    painter.setClipPath(path);

    const qreal h = geometry.notchHeight();
    // The part below the notch row. It spans the target shape, so the gradient does not stretch
    // during a transition, and it is empty when the shape is no taller than the row.
    const QRectF body(
        targetShape.rect.left(), h, targetShape.rect.width(), std::max<qreal>(0, targetShape.rect.height() - h));
    if (!body.isEmpty()) {
        QLinearGradient gradient(body.topLeft(), body.bottomLeft());
        gradient.setColorAt(0, ZorvikDesign::Surface::void_());
        gradient.setColorAt(0.22, ZorvikDesign::Surface::bg());
        gradient.setColorAt(1, ZorvikDesign::Surface::deep());
        painter.fillRect(body, gradient);
    }

    // The colour at this point of its transition, shared by the dot and the meter.
    const QColor colour = accent->value().value<QColor>();
    // The state dot with its glow.
    {
        const QPointF centre = layout.stateDot.center();
        // The glow reaches 10.5 points. Its strongest part ends at 0.4 of that, 4.2 points from
        // the centre, and from there it fades to nothing.
        QRadialGradient glow(centre, 4.5 + 6);
        QColor inner = colour;
        inner.setAlphaF(0.55f);
        QColor outer = colour;
        outer.setAlphaF(0);
        glow.setColorAt(0.4, inner);
        glow.setColorAt(1, outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, 4.5 + 6, 4.5 + 6);
        painter.setBrush(colour);
        painter.drawEllipse(layout.stateDot);
    }

    if (observing && watchEyeImage()) {
        const QImage& eye = *watchEyeImage();
        // Scaled to fit the eye's rectangle without distortion, then centred in it.
        QSizeF fitted = QSizeF(eye.size()).scaled(layout.watchEye.size(), Qt::KeepAspectRatio);
        QRectF place(QPointF(), fitted);
        place.moveCenter(layout.watchEye.center());
        painter.drawImage(place, eye);
    }

    const double meter = tweenValue(meterOpacity);
    if (meter > 0.001) {
        painter.save();
        painter.setOpacity(meter);
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        // A corner radius of half the width gives the bars round ends.
        for (const QRectF& bar : meterBars(heights, geometry, targetShape, expanded))
            painter.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
        painter.restore();
    }

    using ZorvikDesign::Typography::system;
    const double labels = tweenValue(labelsOpacity);
    drawText(painter, layout.nameLabel, name, system(12.5, QFont::DemiBold), ZorvikDesign::Ink::text(), Qt::AlignLeft,
        labels);
    drawText(painter, layout.stateLabel, stateText(), system(12.5, QFont::Medium), ZorvikDesign::Ink::text2(),
        Qt::AlignRight, labels);
    const double hints = tweenValue(hintsOpacity);
    drawText(painter, layout.hintTitle, QStringLiteral("Hold to talk"), system(13.5, QFont::DemiBold),
        ZorvikDesign::Ink::text(), Qt::AlignLeft, hints);
    drawText(painter, layout.hintSubtitle, QStringLiteral("Ask about anything on your screen"), system(11),
        ZorvikDesign::Ink::text3(), Qt::AlignLeft, hints);
    drawText(painter, layout.caption, captionText, system(12.5), ZorvikDesign::Ink::text(), Qt::AlignLeft,
        tweenValue(captionOpacity));
    painter.restore();
}
