// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/native/CardSlotView.h"

#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/cards/ConnectCardView.h"
#include "ZorvikHUD/cards/GlassPanelView.h"
#include "ZorvikHUD/cards/LiteCardView.h"
#include "ZorvikHUD/cards/MissionCardView.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikKit/Text.h"
#include "ZorvikKit/WorkItem.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds the activity line stays after the latest text that showLite put in it.
constexpr double liteSeconds = 3;
// Seconds a finished mission or action card stays on show; any ending other than success gets the
// longer time below.
constexpr double heldAfterSuccess = 4;
constexpr double heldAfterFailure = 7;

// Takes the owner's pointer by reference and empties it as well, so a field that holds a timer
// never keeps a cancelled one. An empty pointer is accepted.
void cancel(std::shared_ptr<WorkItem>& timer)
{
    if (timer)
        timer->cancel();
    timer.reset();
}

} // namespace

// An empty list gives 0, without margins, so a slot with no cards takes no room. Cards of 40 and
// 60 give 4 + 100 + 8 + 12 = 124.
double CardSlotView::heightFor(const QList<double>& cardHeights)
{
    if (cardHeights.isEmpty())
        return 0;
    double sum = 0;
    for (double height : cardHeights)
        sum += height;
    return topMargin + sum + gap * double(cardHeights.size() - 1) + bottomMargin;
}

// Returns one frame per measure, in the same order, so callers may match them by index. In a slot
// 400 wide, a content-fitting card of 200 by 40 lands at x 100, y 4; a filling card after it
// starts at y 52 with x 12 and width 376.
QList<QRectF> CardSlotView::frames(double slotWidth, const QList<Measure>& cards)
{
    QList<QRectF> out;
    double top = topMargin;
    for (const Measure& card : cards) {
        if (card.fitsContent)
            out.append(QRectF((slotWidth - card.width) / 2, top, card.width, card.height));
        else
            out.append(QRectF(sideMargin, top, slotWidth - 2 * sideMargin, card.height));
        top += card.height + gap;
    }
    return out;
}

CardSlotView::CardSlotView(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , clock(clock)
{
}

// The clock is only referenced and may outlive the view, so pending timers are cancelled here.
CardSlotView::~CardSlotView()
{
    cancel(liteFadeTimer);
    cancel(missionHoldTimer);
    cancel(actionHoldTimer);
}

MissionCardView* CardSlotView::mission() const
{
    return missionCard;
}

ActionCardView* CardSlotView::action() const
{
    return actionCard;
}

LiteCardView* CardSlotView::lite() const
{
    return liteCard;
}

ConnectCardView* CardSlotView::connect() const
{
    return connectCard;
}

// The order of the checks is the top-to-bottom order on screen. A card deleted elsewhere drops out
// by itself, because the fields are QPointers.
QList<CardView*> CardSlotView::stack() const
{
    QList<CardView*> cards;
    if (missionCard)
        cards.append(missionCard);
    if (actionCard)
        cards.append(actionCard);
    if (liteCard)
        cards.append(liteCard);
    if (connectCard)
        cards.append(connectCard);
    return cards;
}

bool CardSlotView::holdsCard() const
{
    return !stack().isEmpty();
}

double CardSlotView::desiredHeight() const
{
    QList<double> heights;
    for (const CardView* card : stack())
        heights.append(card->desiredHeight());
    return heightFor(heights);
}

// Measures every card first and places them afterwards, because each card's top depends on the
// heights above it.
void CardSlotView::layoutCards()
{
    const QList<CardView*> cards = stack();
    const double inner = width() - 2 * sideMargin;
    QList<Measure> measures;
    for (const CardView* card : cards) {
        const bool fits = card->fitsContent();
        // For a card that fills the slot the width given here is not used: frames works it out
        // from the slot's width.
        measures.append({card->desiredHeight(), fits, fits ? card->desiredWidth(inner) : inner});
    }
    const QList<QRectF> placed = frames(width(), measures);
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const QRectF frame = placed[i];
        // A slot narrower than both side margins would give a negative width: 20 - 24 = -4 becomes
        // 0.
        cards[i]->setGeometry(qRound(frame.x()), qRound(frame.y()), std::max(0, int(std::round(frame.width()))),
            std::max(0, int(std::round(frame.height()))));
    }
}

void CardSlotView::resizeEvent(QResizeEvent*)
{
    layoutCards();
}

// Lays the cards out before reporting, so the listener finds them already in place.
void CardSlotView::changed()
{
    layoutCards();
    if (onHeightChange) {
        // Called through a copy, so a listener that replaces onHeightChange does not destroy the
        // function it is running in.
        const std::function<void()> report = onHeightChange;
        report();
    }
}

void CardSlotView::retire(QWidget* card)
{
    if (card == nullptr)
        return;
    // A card may be inside its own callback (a dismissal, a press): hide it now, delete it later.
    card->hide();
    // Without a parent the card is no longer deleted with this view; deleteLater takes that over.
    // The QPointer fields stay set until then, so callers must clear them themselves.
    card->setParent(nullptr);
    card->deleteLater();
}

// Does not report the change: callers call changed() once the stack is settled.
void CardSlotView::clearAction()
{
    cancel(actionHoldTimer);
    retire(actionCard);
    actionCard.clear();
}

// Leaves missionHoldTimer alone; callers that bring in another card cancel it themselves.
void CardSlotView::removeMission()
{
    retire(missionCard);
    missionCard.clear();
}

void CardSlotView::removeConnect()
{
    retire(connectCard);
    connectCard.clear();
}

// A mission starts with the slot to itself: every other card goes, and so does an earlier mission
// with its hold timer.
void CardSlotView::showMission(const QString& request, const QList<AgentStep>& steps)
{
    cancel(missionHoldTimer);
    clearLite();
    removeConnect();
    clearAction();
    removeMission();
    missionCard = new MissionCardView(request, steps, this);
    missionCard->show();
    changed();
}

void CardSlotView::missionDone(bool ok, const QString& summary)
{
    if (missionCard)
        missionCard->done(ok, summary);
    // A repeated result starts the hold anew instead of leaving two timers running.
    cancel(missionHoldTimer);
    QPointer<CardSlotView> self(this);
    QPointer<MissionCardView> card(missionCard);
    // The card is remembered along with the timer, so a mission that has replaced it in the
    // meantime is not removed.
    missionHoldTimer = clock.schedule(Clock::seconds(ok ? heldAfterSuccess : heldAfterFailure), this, [self, card] {
        if (!self || card.isNull() || self->missionCard != card)
            return;
        self->removeMission();
        self->changed();
    });
}

// A card with the id on show is updated in place; another id replaces it. A cleared spec removes
// the card only if the ids match, so clearing A leaves B standing.
void CardSlotView::showAction(const ActionCardSpec& spec)
{
    if (spec.state == ActionCardState::cleared) {
        if (actionCard && actionCard->spec().id == spec.id) {
            clearAction();
            changed();
        }
        return;
    }
    // A card that finished and now gets a new spec must not be retired at its old deadline.
    cancel(actionHoldTimer);
    clearLite();
    if (actionCard && actionCard->spec().id == spec.id) {
        actionCard->apply(spec);
    } else {
        if (actionCard) {
            retire(actionCard);
            actionCard.clear();
        }
        auto* card = new ActionCardView(spec, false, GlassPanelView::groundFromEnvironment(), this);
        // The handler's presence is looked at only when the card is made; one set later does not
        // reach a card already on show.
        if (onCardDecision) {
            QPointer<ActionCardView> weak(card);
            QPointer<CardSlotView> self(this);
            card->setOnDecision([self, weak](bool confirm) {
                if (!self || !weak || !self->onCardDecision)
                    return;
                // The id is read at the moment of the decision, and the handler is called through
                // a copy because it may replace onCardDecision.
                const auto decide = self->onCardDecision;
                decide(weak->spec().id, confirm);
            });
            card->apply(card->spec());
        }
        actionCard = card;
        card->show();
    }
    changed();

    if (spec.state.isTerminal()) {
        QPointer<CardSlotView> self(this);
        QPointer<ActionCardView> card(actionCard);
        const double hold = spec.state == ActionCardState::done ? heldAfterSuccess : heldAfterFailure;
        actionHoldTimer = clock.schedule(Clock::seconds(hold), this, [self, card] {
            if (!self || card.isNull() || self->actionCard != card)
                return;
            // Kept before the card goes, so that showCards can recognise the same spec when the
            // list still holds it.
            self->retiredAction = card->spec();
            self->clearAction();
            self->changed();
        });
    }
}

void CardSlotView::showCards(const QList<ActionCardSpec>& cards)
{
    if (actionCard) {
        const QString shown = actionCard->spec().id;
        // The card counts as held if any entry has its id and is not cleared, even if another
        // entry with that id is.
        const bool held = std::any_of(cards.cbegin(), cards.cend(), [&shown](const ActionCardSpec& card) {
            return card.id == shown && card.state != ActionCardState::cleared;
        });
        if (!held) {
            clearAction();
            changed();
        }
    }
    // What showing the cards one by one would leave, without building a view for each.
    std::optional<ActionCardSpec> last;
    // A, B, then B cleared leaves nothing, since B had already replaced A; A, B, then A cleared
    // leaves B.
    for (const ActionCardSpec& card : cards) {
        if (card.state != ActionCardState::cleared)
            last = card;
        else if (last && last->id == card.id)
            last.reset();
    }
    // Showing an unchanged finished card again would restart its hold with each list, and it might
    // never go.
    if (!last || (actionCard && actionCard->spec() == *last))
        return;
    // The whole spec is compared, not just the id, so a finished card whose content has changed is
    // shown again.
    if (last->state.isTerminal() && retiredAction == *last)
        return;
    showAction(*last);
}

void CardSlotView::showConnect(const QString& app, const QString& url)
{
    // Any other address is ignored before a card is touched, so the stack stays as it was.
    if (!url.startsWith(QLatin1String("https://")))
        return;
    cancel(missionHoldTimer);
    clearLite();
    clearAction();
    removeMission();
    removeConnect();
    auto* card = new ConnectCardView(app, url, clock, this);
    QPointer<CardSlotView> self(this);
    QPointer<ConnectCardView> weak(card);
    // A retired card lives on until its deferred deletion, so a late callback must not remove the
    // card that followed it.
    card->onDismiss = [self, weak] {
        if (!self || weak.isNull() || self->connectCard != weak)
            return;
        self->removeConnect();
        self->changed();
    };
    card->onHeightChange = [self, weak] {
        if (!self || weak.isNull() || self->connectCard != weak)
            return;
        self->changed();
    };
    connectCard = card;
    card->show();
    changed();
}

// Ignored while a mission or action card stands. Blank text removes the line; other text replaces
// a connection card or updates the line in place.
void CardSlotView::showLite(const QString& text)
{
    if (missionCard || actionCard)
        return;
    const QString line = Text::trimmed(text);
    if (line.isEmpty()) {
        clearLite();
        return;
    }
    if (liteCard) {
        liteCard->setText(line);
    } else {
        removeConnect();
        liteCard = new LiteCardView(line, this);
        liteCard->show();
    }
    changed();
    // The time runs from the latest text: lines at 0 and 2 seconds make the card go at 5.
    cancel(liteFadeTimer);
    QPointer<CardSlotView> self(this);
    liteFadeTimer = clock.schedule(Clock::seconds(liteSeconds), this, [self] {
        if (self)
            self->clearLite();
    });
}

// Reports a change only if a line was on show, so it can be called freely before another card is
// put up.
void CardSlotView::clearLite()
{
    cancel(liteFadeTimer);
    if (!liteCard)
        return;
    retire(liteCard);
    liteCard.clear();
    changed();
}
