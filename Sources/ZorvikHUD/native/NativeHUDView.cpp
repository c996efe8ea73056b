// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/native/NativeHUDView.h"

#include "ZorvikHUD/cards/MissionCardView.h"
#include "ZorvikHUD/design/HUDCurves.h"
#include "ZorvikHUD/design/HUDShapes.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/HUDWave.h"
#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/design/SymbolImages.h"
#include "ZorvikHUD/design/ZorvikDesign.h"
#include "ZorvikHUD/native/CardSlotView.h"
#include "ZorvikHUD/native/SlimRowView.h"
#include "ZorvikKit/WorkItem.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QToolTip>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Draws a panel that hangs from the top of its widget and reshapes itself between a bar, a slim
// row, cards and a hosted screen. Setters change the content or the hover flag; refreshStage then
// picks the stage, starts the reshaping, places the three child widgets and reports the new size
// through onStageSize. Painting follows the shape on screen, which may still be on its way to the
// target. Separately, a 60-per-second frame clock moves the meter bars until settle finds no
// reason to keep it running.
constexpr double slideDistance = 7;
constexpr double growSeconds = 0.3;
constexpr double shrinkSeconds = 0.22;
constexpr double fadeSeconds = 0.16;
constexpr double hoverOffSeconds = 0.3;
// The height of a meter bar at rest; dockRow also uses it in place of a height that is not
// positive.
constexpr double restingBar = 5;

QFont labelFont()
{
    return ZorvikDesign::Typography::system(12.5, QFont::Medium);
}

// paintEvent measures the state text with labelFont, so this spacing is not in the measured width.
// The 2 spare pixels in dockRow and the 0.5 in drawText take it up for short labels: 8 letters add
// 1 pixel.
QFont stateFont()
{
    QFont font = labelFont();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.125);
    return font;
}

// Centres one line by the font's height and elides what does not fit. In a box 17 high, a font of
// height 15 and ascent 12 has its baseline 13 below the top. A box narrower than 1 draws nothing,
// which is how the heard text disappears when the bar has no room for it.
void drawText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color)
{
    if (box.width() < 1)
        return;
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(box.left(), box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent()),
        metrics.elidedText(text, Qt::ElideRight, box.width() + 0.5));
}

} // namespace

// The order of the tests is the priority: a hosted page wins over a card, and a card over the
// pointer. A card therefore stays open after the pointer leaves.
NativeHUDView::Stage NativeHUDView::desiredStage(bool hostsPage, bool holdsCard, bool hovering)
{
    if (hostsPage)
        return Stage::screen;
    if (holdsCard)
        return Stage::cards;
    if (hovering)
        return Stage::slim;
    return Stage::bar;
}

// The parts stack downwards from the dock row, and each stage reads just the content height it
// needs, so callers may pass both. With dockH 37, slimH 44 and cards 120 high, the cards stage is
// 201 high. The bar ignores the given width and keeps its own.
QSizeF NativeHUDView::stageSize(
    Stage stage, double width, const Layout& layout, double cardsHeight, double screenHeight)
{
    switch (stage) {
    case Stage::bar:
        return {layout.barW, layout.dockH};
    case Stage::slim:
        return {width, layout.dockH + layout.slimH};
    case Stage::cards:
        return {width, layout.dockH + layout.slimH + cardsHeight};
    case Stage::screen:
        return {width, layout.dockH + layout.slimH + screenHeight};
    }
    return {layout.barW, layout.dockH};
}

// Half the height is the cap, so two corners can't overlap on a low shape: a bar 37 high gets 15,
// one 20 high gets 10.
double NativeHUDView::cornerRadius(Stage stage, double height)
{
    return std::min(stage == Stage::bar ? 15.0 : 35.0, height / 2);
}

QPainterPath NativeHUDView::stagePath(double width, QSizeF stage, double radius)
{
    const double x0 = (width - stage.width()) / 2;
    return HUDShapes::hanging(QRectF(x0, 0, stage.width(), stage.height()), radius);
}

// Places the dock row's parts in widget coordinates: dot and texts run from the bar's left edge,
// meter and eye are measured back from its right edge. For width 620 and barW 440 the bar starts
// at 90, the dot at 106, the state text at 123 and the meter at 472; the seventh bar ends at 514,
// 16 short of the bar's edge.
NativeHUDView::DockRow NativeHUDView::dockRow(double width, const Layout& layout, double stateTextWidth,
    double heardTextWidth, const std::array<double, 7>& barHeights)
{
    DockRow row;
    const double x0 = (width - layout.barW) / 2;
    const double mid = layout.dockH / 2;
    row.dot = QRectF(x0 + 16, mid - 4.5, 9, 9);
    row.stateLabel = QRectF(x0 + 16 + 9 + 8, mid - 8.5, std::ceil(stateTextWidth) + 2, 17);
    // The heard text must stay in the part of the bar beside the notch. With barW 440 and notchW
    // 200 it gets 120 - 96 = 24 pixels; with notchW 260 the result would be -6 and is held at 0.
    const double heardRoom = std::max(0.0, (layout.barW - layout.notchW) / 2 - 96);
    row.heardLabel
        = QRectF(row.stateLabel.right() + 8, mid - 8.5, std::min(std::ceil(heardTextWidth) + 2, heardRoom), 17);
    row.pinGlyph = QRectF(row.heardLabel.right() + 8, mid - 8.5, 14, 17);
    const double meterX = x0 + layout.barW - 16 - 42;
    for (int i = 0; i < 7; ++i) {
        const double h = barHeights[std::size_t(i)] > 0 ? barHeights[std::size_t(i)] : restingBar;
        row.bars[std::size_t(i)] = QRectF(meterX + 6.5 * i, mid - h / 2, 3, h);
    }
    row.observeEye = QRectF(meterX - 8 - 13, mid - 4.5, 13, 9);
    // Grows the 13 by 9 eye to a 21 by 21 target that is easier to hit with the pointer.
    row.eyeTip = row.observeEye.adjusted(-4, -6, 4, 6);
    return row;
}

// The part to repaint for a meter frame: the seven bars with one pixel to spare at each side, over
// the full dock height because the bars change height. It must follow the meter's position in
// dockRow, or moving bars leave traces.
QRect NativeHUDView::meterArea(double width, const Layout& layout)
{
    const double x0 = (width - layout.barW) / 2;
    return QRectF(x0 + layout.barW - 16 - 42 - 1, 0, 42 + 2, layout.dockH).toAlignedRect();
}

// The reach is the largest dot radius, the largest glow and one spare pixel: 5.175 + 12 + 1 =
// 18.175. These numbers must match the dot and halo in paintEvent. In a dock row 37 high the area
// runs from 0.325 to 36.675, so rounding outwards still keeps it inside the row.
QRect NativeHUDView::dotArea(double width, const Layout& layout)
{
    const double x0 = (width - layout.barW) / 2;
    const double reach = 4.5 * 1.15 + 12 + 1;
    return QRectF(x0 + 16 + 4.5 - reach, layout.dockH / 2 - reach, 2 * reach, 2 * reach).toAlignedRect();
}

QString NativeHUDView::eyeTooltip()
{
    return QStringLiteral("Zorvik is observing your screen while you're idle (opt-in; reads text, never screenshots).");
}

NativeHUDView::NativeHUDView(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , clock(clock)
    , t0(clock.now())
    , accentTween(
          HUDStateStyle::brandAccent(), [this](const QVariant&) { update(); }, this)
    , pulse(new QVariantAnimation(this))
    , reshape(new QVariantAnimation(this))
    , slimRow(new SlimRowView(this))
    , cardSlot(new CardSlotView(clock, this))
    , screenHolder(new NotchScreenSlot(this))
{
    bars.fill(restingBar);
    setAttribute(Qt::WA_TranslucentBackground);

    // The listening pulse: the dot swells to 115 % and its glow from 6 to 12, there and back, 0.55 s each way.
    pulse->setStartValue(0.0);
    pulse->setEndValue(1.0);
    pulse->setDuration(1100);
    pulse->setLoopCount(-1);
    connect(pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double phase = value.toDouble();
        // Folds one linear run into a way there and back: phases 0.25 and 0.75 both feed 0.5 to
        // the curve, and the run ends where the next loop begins, so the repeat has no jump.
        pulsePhase = HUDCurves::easeInOut().valueForProgress(phase < 0.5 ? phase * 2 : 2 - phase * 2);
        update(dotArea(width(), metrics));
    });
    reshape->setStartValue(0.0);
    reshape->setEndValue(1.0);
    // The animation carries just a progress from 0 to 1. The shapes it mixes are fromShape and
    // targetShape, so applyStagePath can redirect it without touching its start and end values.
    connect(reshape, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shownShape = interpolated(value.toDouble());
        update();
    });

    QPointer<NativeHUDView> self(this);
    // The handler is looked up when the row submits, not when this is connected, so it may be set
    // or replaced after construction.
    slimRow->onSubmit = [self](const QString& text) {
        if (self && self->onSubmit)
            self->onSubmit(text);
    };
    slimRow->onOpen = [self](const QString& control) {
        if (self && self->onOpen)
            self->onOpen(control);
    };
    cardSlot->onHeightChange = [self] {
        if (self)
            self->refreshStage(true);
    };

    const std::array<QWidget*, 3> views = {slimRow, cardSlot, screenHolder};
    for (std::size_t i = 0; i < views.size(); ++i) {
        QWidget* view = views[i];
        Child& child = children[i];
        child.view = view;
        // Web pages draw themselves in the window system, where an opacity effect cannot reach: the screen slot
        // slides in without a fade.
        child.fade = view == screenHolder ? nullptr : new QGraphicsOpacityEffect(view);
        if (child.fade) {
            child.fade->setOpacity(0);
            view->setGraphicsEffect(child.fade);
        }
        child.slide = std::make_unique<QVariantAnimation>();
        child.alpha = std::make_unique<QVariantAnimation>();
        // Moves y alone. The x position and size belong to setGeometry, so a resize in the middle
        // of a slide is not undone by the next step.
        QObject::connect(child.slide.get(), &QVariantAnimation::valueChanged, view,
            [view](const QVariant& y) { view->move(view->x(), qRound(y.toDouble())); });
        if (child.fade) {
            QGraphicsOpacityEffect* fade = child.fade;
            QObject::connect(child.alpha.get(), &QVariantAnimation::valueChanged, view,
                [fade](const QVariant& alpha) { fade->setOpacity(alpha.toDouble()); });
        }
        view->hide();
    }

    if (std::optional<QImage> eye = SymbolImages::render(QStringLiteral("eye.fill"), 9, ZorvikDesign::Ink::text2()))
        eyeImage = *eye;
    // All three shapes start equal, so the first reshaping has a valid shape to start from. The
    // bar's size does not depend on the widget's width, which is not settled yet.
    shownShape = targetShape = fromShape = shapeFor(Stage::bar);
}

NativeHUDView::~NativeHUDView()
{
    for (const std::shared_ptr<WorkItem>& timer : {driver, hoverOffTimer, settleTimer}) {
        if (timer)
            timer->cancel();
    }
}

NativeHUDView::Child* NativeHUDView::childOf(const QWidget* view)
{
    for (Child& child : children) {
        if (child.view == view)
            return &child;
    }
    return nullptr;
}

const NativeHUDView::Child* NativeHUDView::childOf(const QWidget* view) const
{
    for (const Child& child : children) {
        if (child.view == view)
            return &child;
    }
    return nullptr;
}

// A child that is fading out is still visible but no longer wanted, and counts as not shown.
bool NativeHUDView::childShown(const QWidget* view) const
{
    const Child* child = childOf(view);
    return child != nullptr && child->wanted && child->view->isVisibleTo(this);
}

// Zero outside the cards stage even if the slot would like some height; otherwise the slim row
// would be pushed down in the other stages.
double NativeHUDView::cardsHeight() const
{
    return currentStage == Stage::cards ? cardSlot->desiredHeight() : 0;
}

double NativeHUDView::screenHeight() const
{
    return currentStage == Stage::screen ? screenHolder->desiredHeight() : 0;
}

// Works for a stage other than the current one, since it passes the slots' desired heights and
// leaves the choice to stageSize. The bar keeps the default shadow values of Shape.
NativeHUDView::Shape NativeHUDView::shapeFor(Stage stage) const
{
    Shape shape;
    shape.size = stageSize(stage, width(), metrics, cardSlot->desiredHeight(), screenHolder->desiredHeight());
    shape.radius = cornerRadius(stage, shape.size.height());
    if (stage != Stage::bar) {
        shape.shadowRadius = 11;
        shape.shadowOpacity = 0.6;
        shape.shadowOffset = 14;
    }
    return shape;
}

// The progress may leave 0 to 1 if an easing curve overshoots, so height, radius and shadow radius
// are kept from going negative and the opacity stays in the range a colour accepts. Halfway from
// radius 35 to 15 gives 25.
NativeHUDView::Shape NativeHUDView::interpolated(double p) const
{
    const auto mix = [p](double a, double b) { return a + (b - a) * p; };
    Shape shape;
    shape.size = QSizeF(mix(fromShape.size.width(), targetShape.size.width()),
        std::max(0.0, mix(fromShape.size.height(), targetShape.size.height())));
    shape.radius = std::max(0.0, mix(fromShape.radius, targetShape.radius));
    shape.shadowRadius = std::max(0.0, mix(fromShape.shadowRadius, targetShape.shadowRadius));
    shape.shadowOpacity = std::clamp(mix(fromShape.shadowOpacity, targetShape.shadowOpacity), 0.0, 1.0);
    shape.shadowOffset = mix(fromShape.shadowOffset, targetShape.shadowOffset);
    return shape;
}

// The shape as it is drawn now, which lags behind the target during a reshaping; onStageSize
// reports the target instead.
QSizeF NativeHUDView::shapeSize() const
{
    return shownShape.size;
}

// Reads currentStage, so the caller must set it first. The jump without animation still updates
// both end shapes, which leaves the next reshaping a correct start.
void NativeHUDView::applyStagePath(bool animated)
{
    const Shape next = shapeFor(currentStage);
    reshape->stop();
    // A reshaping that interrupts another starts from the shape on screen.
    fromShape = shownShape;
    targetShape = next;
    if (!animated) {
        shownShape = next;
        update();
        return;
    }
    // Tells the bar from the rest, not larger from smaller: going from cards down to the slim row
    // still uses the grow time and curve.
    const bool growing = currentStage != Stage::bar;
    reshape->setDuration(int(std::lround((growing ? growSeconds : shrinkSeconds) * 1000)));
    reshape->setEasingCurve(growing ? HUDCurves::grow() : HUDCurves::shrink());
    reshape->start();
}

// Uses the heights of the target stage. During a reshaping it may be taller than the drawn shape;
// the clip in paintEvent cuts off the rest.
QRectF NativeHUDView::bodyFrame() const
{
    return QRectF(0, metrics.dockH, width(), metrics.slimH + cardsHeight() + screenHeight());
}

// Cards sit between the dock row and the slim row, a hosted page below the slim row. With dockH 37
// and cards 120 high, the slim row moves from 37 to 157.
QRectF NativeHUDView::childFrame(const QWidget* child) const
{
    const double c = cardsHeight();
    if (child == cardSlot)
        return QRectF(0, metrics.dockH, width(), c);
    if (child == slimRow)
        return QRectF(0, metrics.dockH + c, width(), metrics.slimH);
    return QRectF(0, metrics.dockH + c + metrics.slimH, width(), screenHolder->desiredHeight());
}

// Shows or hides the children for currentStage. Each one starts from its present position and
// opacity, so a change of stage in the middle of another turns it round without a jump.
void NativeHUDView::syncSubviews(bool animated)
{
    for (Child& child : children) {
        const QRect target = HUDShapes::pixels(childFrame(child.view));
        child.wanted = (child.view == slimRow && currentStage != Stage::bar)
            || (child.view == cardSlot && currentStage == Stage::cards)
            || (child.view == screenHolder && currentStage == Stage::screen);
        child.alpha->stop();
        // Drops the hiding step left by an earlier fade-out. Without this, connections would pile
        // up on the reused animation and run again at the end of later fades.
        QObject::disconnect(child.alpha.get(), &QVariantAnimation::finished, nullptr, nullptr);
        if (child.wanted) {
            if (child.view->isHidden()) {
                if (child.fade)
                    child.fade->setOpacity(0);
                // A child that was hidden starts 7 pixels above its place and slides down into it.
                child.view->setGeometry(target.translated(0, -int(slideDistance)));
                child.view->show();
            } else {
                // A child already on screen takes its new width at once but keeps its y, from
                // which the slide below goes on.
                child.view->setGeometry(target.x(), child.view->y(), target.width(), target.height());
            }
            child.slide->stop();
            child.slide->setStartValue(double(child.view->y()));
            child.slide->setEndValue(double(target.y()));
            child.slide->setDuration(animated ? int(growSeconds * 1000) : 0);
            child.slide->setEasingCurve(HUDCurves::grow());
            if (animated) {
                child.slide->start();
            } else {
                child.view->move(target.topLeft());
            }
            if (child.fade) {
                child.alpha->setStartValue(child.fade->opacity());
                child.alpha->setEndValue(1.0);
                child.alpha->setEasingCurve(HUDCurves::settle());
                child.alpha->setDuration(animated ? int(fadeSeconds * 1000) : 0);
                if (animated)
                    child.alpha->start();
                else
                    child.fade->setOpacity(1);
            }
            continue;
        }
        if (child.view->isHidden())
            continue;
        QPointer<NativeHUDView> self(this);
        QPointer<QWidget> view(child.view);
        // Looks at wanted again when the fade ends, because the child may have been called back
        // meanwhile. The guarded pointers cover a view destroyed before that.
        const auto hideUnlessWanted = [self, view] {
            if (!self || !view)
                return;
            if (const Child* current = self->childOf(view); current && !current->wanted)
                view->hide();
        };
        // The screen slot has no opacity effect, so it takes the other branch and hides at once
        // even in an animated change.
        if (child.fade && animated) {
            child.alpha->setStartValue(child.fade->opacity());
            child.alpha->setEndValue(0.0);
            child.alpha->setEasingCurve(HUDCurves::shrink());
            child.alpha->setDuration(int(fadeSeconds * 1000));
            QObject::connect(child.alpha.get(), &QVariantAnimation::finished, child.view, hideUnlessWanted);
            child.alpha->start();
        } else {
            if (child.fade)
                child.fade->setOpacity(0);
            hideUnlessWanted();
        }
    }
}

// The stage stayed but its body changed (a card slot that grows or shrinks): the shown children take their new
// frames, sliding with the shape; none is shown or hidden.
void NativeHUDView::placeChildren()
{
    for (Child& child : children) {
        if (!child.wanted || child.view->isHidden())
            continue;
        const QRect target = HUDShapes::pixels(childFrame(child.view));
        child.view->setGeometry(target.x(), child.view->y(), target.width(), target.height());
        child.slide->stop();
        if (child.view->y() == target.y())
            continue;
        child.slide->setStartValue(double(child.view->y()));
        child.slide->setEndValue(double(target.y()));
        child.slide->setDuration(int(growSeconds * 1000));
        child.slide->setEasingCurve(HUDCurves::grow());
        child.slide->start();
    }
}

// The one place where the stage changes. currentStage must be set before the calls below, because
// applyStagePath, childFrame and the height helpers all read it. The same stage can come out
// again, for example when the card slot grows; then the children just move.
void NativeHUDView::refreshStage(bool animated)
{
    const Stage next = desiredStage(screenHolder->content() != nullptr, cardSlot->holdsCard(), hovering);
    const Stage previous = currentStage;
    currentStage = next;
    if (next == Stage::cards)
        startDriving();
    applyStagePath(animated);
    // Without animation the full pass runs even for an unchanged stage, since it puts children
    // straight into place while placeChildren would slide them.
    if (next != previous || !animated)
        syncSubviews(animated);
    else
        placeChildren();
    // Reports the final size at the start of the reshaping, not step by step.
    if (onStageSize)
        onStageSize(
            stageSize(currentStage, width(), metrics, cardSlot->desiredHeight(), screenHolder->desiredHeight()));
}

// Also called directly with a null event by setLayout and setScreenHeight, so it must not read its
// argument. A sliding child keeps its y and finishes its slide; the shape jumps, because its
// centre depends on the new width.
void NativeHUDView::resizeEvent(QResizeEvent*)
{
    for (Child& child : children) {
        const QRect target = HUDShapes::pixels(childFrame(child.view));
        if (child.slide->state() == QAbstractAnimation::Running)
            child.view->setGeometry(target.x(), child.view->y(), target.width(), target.height());
        else
            child.view->setGeometry(target);
    }
    applyStagePath(false);
}

// Entering opens the panel at once, leaving closes it after 0.3 s, so a pointer that slips out
// briefly causes no flicker: coming back cancels the timer. The flag itself changes immediately,
// so another refreshStage during the wait already sees the pointer as gone.
void NativeHUDView::setHovering(bool on)
{
    if (hoverOffTimer)
        hoverOffTimer->cancel();
    hoverOffTimer.reset();
    hovering = on;
    if (on) {
        startDriving();
        refreshStage(true);
        return;
    }
    QPointer<NativeHUDView> self(this);
    hoverOffTimer = clock.schedule(Clock::seconds(hoverOffSeconds), this, [self] {
        if (!self)
            return;
        self->hoverOffTimer.reset();
        if (self->hovering)
            return;
        self->refreshStage(true);
        // A pending settle timer will stop the meter in its own time; with none left, this is the
        // moment to try.
        if (!self->settleTimer)
            self->settle();
    });
}

// Each state restarts the countdown to a still meter: 1.2 s after idle, 10 s after the others.
// Idle also clears the slot's lite content. A repeated listening state lets the running pulse go
// on instead of starting it over.
void NativeHUDView::apply(HUD::State state)
{
    currentState = state;
    accentTween.to(HUDStateStyle::accent(state), 0.22, HUDCurves::settle());
    double delay = 10;
    if (state == HUD::State::idle) {
        cardSlot->clearLite();
        delay = 1.2;
    }
    startDriving();
    armSettle(delay);
    if (state == HUD::State::listening) {
        if (pulse->state() != QAbstractAnimation::Running)
            pulse->start();
    } else {
        pulse->stop();
        // Without the reset the dot would stay at whatever size the stopped pulse had reached.
        pulsePhase = 0;
    }
    update();
}

bool NativeHUDView::isPulsing() const
{
    return pulse->state() == QAbstractAnimation::Running;
}

QString NativeHUDView::stateText() const
{
    return HUDStateStyle::label(currentState);
}

// The colour being moved to; paintEvent draws the tween's present value, which may still be
// between two accents.
QColor NativeHUDView::accent() const
{
    return accentTween.target().value<QColor>();
}

bool NativeHUDView::isDriving() const
{
    return driver != nullptr;
}

// Does nothing while the clock runs, so t0 stays put and the wave does not jump back to its start
// when a state or hover change asks again.
void NativeHUDView::startDriving()
{
    if (driver)
        return;
    t0 = clock.now();
    QPointer<NativeHUDView> self(this);
    // The meter's frame clock: each frame schedules the next while the meter runs.
    std::shared_ptr<std::function<void()>> frame = std::make_shared<std::function<void()>>();
    *frame = [self, weakFrame = std::weak_ptr<std::function<void()>>(frame)] {
        // An empty driver means stopDriving has run, so a frame that still arrives ends the chain
        // here.
        if (!self || !self->driver)
            return;
        self->tick();
        if (std::shared_ptr<std::function<void()>> next = weakFrame.lock())
            self->driver = self->clock.schedule(Clock::seconds(1.0 / 60), self, *next);
    };
    driver = clock.schedule(Clock::seconds(1.0 / 60), this, *frame);
    // The lasting owner of the frame function. The function refers to itself weakly, since a
    // strong reference would keep it alive for good; once stopDriving resets this member, lock
    // finds nothing and no new frame is scheduled.
    meterFrame = frame;
}

void NativeHUDView::stopDriving()
{
    if (driver)
        driver->cancel();
    driver.reset();
    meterFrame.reset();
    bars.fill(restingBar);
    update();
}

// Moves the microphone level one step towards its target per frame, then computes the bars from
// the state and the seconds since startDriving. Just the meter's area is repainted.
void NativeHUDView::tick()
{
    mic = HUDWave::easedMic(mic, micTarget);
    const double elapsed = std::chrono::duration<double>(clock.now() - t0).count();
    bars = HUDWave::heights(currentState, elapsed, mic);
    update(meterArea(width(), metrics));
}

// Replaces a pending countdown, so the latest call decides when settle runs.
void NativeHUDView::armSettle(double seconds)
{
    if (settleTimer)
        settleTimer->cancel();
    QPointer<NativeHUDView> self(this);
    settleTimer = clock.schedule(Clock::seconds(seconds), this, [self] {
        if (!self)
            return;
        // Cleared before settle, which may arm a new timer; clearing afterwards would lose that
        // one.
        self->settleTimer.reset();
        self->settle();
    });
}

// Stops the meter when nothing needs it. While thinking or acting it looks again every 2 s. With
// the pointer near or a card held it returns without a new timer; the end of hovering calls it
// again.
void NativeHUDView::settle()
{
    if (currentState == HUD::State::thinking || currentState == HUD::State::acting) {
        armSettle(2);
        return;
    }
    if (hovering || cardSlot->holdsCard())
        return;
    stopDriving();
}

// The pin glyph stands after the heard text and moves with its width, so the whole view is
// repainted.
void NativeHUDView::setCaption(const QString& text)
{
    heard = text;
    update();
}

void NativeHUDView::setDocked(bool on)
{
    docked = on;
    slimRow->setDocked(on);
    update();
}

void NativeHUDView::setObserving(bool on)
{
    observing = on;
    setToolTip(QString());
    update();
}

void NativeHUDView::setAssistantName(const QString& name)
{
    slimRow->setAssistantName(name);
}

// The children and the shape take the new measures first; refreshStage then places them without
// animation and reports the new size.
void NativeHUDView::setLayout(const Layout& layout)
{
    metrics = layout;
    resizeEvent(nullptr);
    refreshStage(false);
}

void NativeHUDView::showLite(const QString& text)
{
    cardSlot->showLite(text);
}

void NativeHUDView::showMission(const QString& request, const QList<AgentStep>& steps)
{
    cardSlot->showMission(request, steps);
}

// A step that arrives while no mission card is present is dropped, as is its result.
void NativeHUDView::stepStart(const QString& id)
{
    if (MissionCardView* mission = cardSlot->mission())
        mission->stepStart(id);
}

void NativeHUDView::stepResult(const QString& id, bool ok)
{
    if (MissionCardView* mission = cardSlot->mission())
        mission->stepResult(id, ok);
}

void NativeHUDView::missionDone(bool ok, const QString& summary)
{
    cardSlot->missionDone(ok, summary);
}

void NativeHUDView::showConnect(const QString& app, const QString& url)
{
    cardSlot->showConnect(app, url);
}

void NativeHUDView::showAction(const ActionCardSpec& spec)
{
    cardSlot->showAction(spec);
}

void NativeHUDView::showCards(const QList<ActionCardSpec>& cards)
{
    cardSlot->showCards(cards);
}

// The page must be in the slot before the refresh, because desiredStage asks the slot for its
// content.
void NativeHUDView::showScreen(QWidget* content, double height)
{
    screenHolder->place(content, height);
    refreshStage(true);
}

void NativeHUDView::dismissScreen()
{
    screenHolder->dismiss();
    refreshStage(true);
}

void NativeHUDView::setScreenHeight(double height)
{
    if (screenHolder->content() == nullptr)
        return;
    screenHolder->setDesiredHeight(height);
    resizeEvent(nullptr);
    refreshStage(false);
}

// Takes a press across the widget's whole width within the dock row's height; lower presses get
// the default handling. The handler is copied first, so it may replace onTap while it runs without
// destroying itself.
void NativeHUDView::mousePressEvent(QMouseEvent* event)
{
    if (event->position().y() <= metrics.dockH) {
        event->accept();
        if (onTap) {
            const std::function<void()> tap = onTap;
            tap();
        }
        return;
    }
    QWidget::mousePressEvent(event);
}

bool NativeHUDView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Text widths of 0 are enough here: the eye is placed from the bar's right edge and does
        // not depend on the texts.
        const DockRow row = dockRow(width(), metrics, 0, 0, bars);
        if (observing && row.eyeTip.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), eyeTooltip(), this, HUDShapes::pixels(row.eyeTip));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

// Paints from back to front: shadow, dock row, body gradient, then dot, texts, eye and meter. The
// shadow comes before the clip because it lies outside the shape; all that follows is cut to the
// shape.
void NativeHUDView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const QPainterPath shape = stagePath(w, shownShape.size, shownShape.radius);
    // A meter or dot frame repaints only inside the dock row, where the opaque shape hides the shadow.
    const QRectF dockStrip((w - metrics.barW) / 2, 0, metrics.barW, metrics.dockH);
    // Lets the frequent meter and dot repaints skip the shadow strokes and the gradient. An area
    // reaching even one pixel outside the strip gets the full painting.
    const bool dockRowOnly = dockStrip.contains(QRectF(event->rect()));

    if (!dockRowOnly && shownShape.shadowOpacity > 0.01 && shownShape.shadowRadius > 0.1) {
        // A soft drop shadow: the shape, offset downwards, in widening translucent rings.
        const QPainterPath shadow = shape.translated(0, shownShape.shadowOffset);
        constexpr int rings = 6;
        for (int i = rings; i >= 1; --i) {
            // A stroke lies half on each side of its path, so a pen of twice the spread reaches
            // exactly the spread outwards. With radius 11 and opacity 0.6, six strokes of opacity
            // 0.1 reach from 11 down to about 1.8 pixels; they overlap near the edge, which makes
            // the shadow darkest there.
            const double spread = shownShape.shadowRadius * i / rings;
            QColor color(0, 0, 0);
            color.setAlphaF(float(shownShape.shadowOpacity / rings));
            painter.strokePath(shadow, QPen(color, 2 * spread, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        QColor core(0, 0, 0);
        core.setAlphaF(float(shownShape.shadowOpacity));
        // The body painted next covers most of this fill; what remains visible is the part the
        // offset pushes out below the shape.
        painter.fillPath(shadow, core);
    }

    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, w, metrics.dockH), ZorvikDesign::Surface::void_());
    if (!dockRowOnly) {
        const QRectF body = bodyFrame();
        QLinearGradient gradient(body.topLeft(), body.bottomLeft());
        gradient.setColorAt(0, ZorvikDesign::Surface::void_());
        gradient.setColorAt(0.22, ZorvikDesign::Surface::bg());
        gradient.setColorAt(1, ZorvikDesign::Surface::deep());
        painter.fillRect(body, gradient);
    }

    const QColor accentColor = accentTween.value().value<QColor>();
    const QFontMetricsF metricsLabel(labelFont());
    const DockRow row
        = dockRow(w, metrics, metricsLabel.horizontalAdvance(stateText()), metricsLabel.horizontalAdvance(heard), bars);

    // The state dot with its glow (swelling while listening).
    const double scale = 1 + 0.15 * pulsePhase;
    const double glow = 6 + 6 * pulsePhase;
    const QPointF centre = row.dot.center();
    // At full pulse the radius is 5.175 + 12 = 17.175, which dotArea covers with one pixel to
    // spare.
    QRadialGradient halo(centre, 4.5 * scale + glow);
    QColor haloColor = accentColor;
    haloColor.setAlphaF(0.55f);
    halo.setColorAt(0, haloColor);
    // Keeps the accent's hue and drops just the opacity, so the edge fades out without a dark rim.
    haloColor.setAlphaF(0);
    halo.setColorAt(1, haloColor);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, 4.5 * scale + glow, 4.5 * scale + glow);
    painter.setBrush(accentColor);
    painter.drawEllipse(centre, 4.5 * scale, 4.5 * scale);

    drawText(painter, row.stateLabel, stateText(), stateFont(), ZorvikDesign::Ink::text2());
    drawText(painter, row.heardLabel, heard, labelFont(), ZorvikDesign::Ink::text2());
    if (docked)
        drawText(painter, row.pinGlyph, QStringLiteral("\u27A4"), ZorvikDesign::Typography::system(11),
            HUDStateStyle::brandAccent());
    if (observing && !eyeImage.isNull()) {
        // Fits the image into the 13 by 9 box without distortion and centres it: a 20 by 12 image
        // is drawn 13 by 7.8.
        const QSizeF natural = eyeImage.deviceIndependentSize().scaled(row.observeEye.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(row.observeEye.center().x() - natural.width() / 2,
                              row.observeEye.center().y() - natural.height() / 2, natural.width(), natural.height()),
            eyeImage);
    }
    painter.setBrush(accentColor);
    for (const QRectF& bar : row.bars)
        painter.drawRoundedRect(bar, 1.5, 1.5);
    // Ends the clip set after the shadow.
    painter.restore();
}
