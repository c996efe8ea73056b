// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/ZorvikCursorWindow.h"

#include "ZorvikAction/cursor/BubbleLayout.h"
#include "ZorvikAction/cursor/BubbleView.h"
#include "ZorvikAction/cursor/CursorMath.h"
#include "ZorvikAction/cursor/OrbView.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Text.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The orb trails 14 points right of and below the pointer's tip, on an underdamped spring.
constexpr double followOffset = 14;
constexpr double followResponse = 0.2;
constexpr double followDamping = 0.6;
// How long a target is held after its label is typed out, or when it has none; a conversational caption that is
// cleared stays as long after its last character.
constexpr double labelDwell = 1.6;
constexpr double bareDwell = 0.35;
// The length of the eased move that `move` makes while the frame clock is not wanted.
constexpr double slideSeconds = 0.22;
// The trailing orb rests once it is this close to where it is heading (points) and this slow (points a second).
constexpr double restDistance = 0.05;
constexpr double restSpeed = 0.5;
// How long another thread waits for the main thread to take the windows off the screen for a capture.
constexpr std::chrono::milliseconds captureHandOver {1000};

// X11 window positions and sizes are 16-bit: far-off points and huge bubbles are kept representable.
constexpr double windowLimit = 30000;

// NaN becomes 0 before rounding, as neither clamping nor rounding gives it a usable integer;
// infinities end at the limit.
int windowCoordinate(double value)
{
    return int(std::lround(std::isnan(value) ? 0.0 : std::clamp(value, -windowLimit, windowLimit)));
}

// Rounded up so that content is not cut off: 12.1 becomes 13. The result is at least 1.
int windowExtent(double value)
{
    return int(std::ceil(std::isnan(value) ? 1.0 : std::clamp(value, 1.0, windowLimit)));
}

QPoint windowPosition(QPointF topLeft)
{
    return {windowCoordinate(topLeft.x()), windowCoordinate(topLeft.y())};
}

QRect windowRect(const QRectF& frame)
{
    return {windowPosition(frame.topLeft()), QSize(windowExtent(frame.width()), windowExtent(frame.height()))};
}

// Left and top edges count as inside, right and bottom do not, so a point on the border of two
// adjoining screens belongs to just one. QRectF::contains would accept it for both.
bool contains(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

// For the log only. Converting a double beyond the integer's range is undefined, hence the clamp
// just inside 64 bits; NaN and infinities give 0.
qint64 whole(double value)
{
    return std::isfinite(value) ? qint64(std::trunc(std::clamp(value, -9e18, 9e18))) : 0;
}

// A function-local static exists from its first use, whatever order static objects are built in.
std::mutex& countLock()
{
    static std::mutex lock;
    return lock;
}

// Read or change it only with countLock held.
int& constructed()
{
    static int count = 0;
    return count;
}

} // namespace

// The window is 74 points larger than the orb, which leaves 37 on each side for glow, tail and
// rings. Both frame clocks take this object as their context, so their frames run on its thread.
// An empty `chance` falls back to Qt's global generator.
ZorvikCursorWindow::ZorvikCursorWindow(qreal size, std::shared_ptr<CursorDesktop> desktop, Clock& clock, Chance chance)
    : size(size)
    , side(int(std::lround(size)) + 74)
    , desktop(std::move(desktop))
    , clock(clock)
    , chance(chance ? std::move(chance) : Chance([] { return QRandomGenerator::global()->generateDouble(); }))
    , link(clock, this, [this] { tick(); })
    , slideClock(clock, this, [this] { slideFrame(); })
{
    // Whichever thread made it, it lives on the main thread, where its windows and frames are.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
    // The constructor may run on any thread, so the count needs its lock even though the rest of
    // the state belongs to the main thread.
    std::lock_guard guard(countLock());
    ++constructed();
}

ZorvikCursorWindow::~ZorvikCursorWindow()
{
    // Both clocks call back into this object, so they stop before any member goes.
    link.stop();
    slideClock.stop();
}

int ZorvikCursorWindow::instancesConstructed()
{
    std::lock_guard guard(countLock());
    return constructed();
}

// Keeps the state on the main thread, which is why the members need no lock. There the body runs
// at once; from elsewhere it is queued, the caller does not wait, and one thread's calls keep
// their order. Bodies must capture arguments by value, since they may run after the caller has
// returned. Qt drops queued calls when the object is destroyed.
template<class Body> void ZorvikCursorWindow::onMain(Body body)
{
    if (Main::isMainThread())
        body();
    else
        QMetaObject::invokeMethod(this, std::move(body), Qt::QueuedConnection);
}

// Seconds on the same clock that times the frames, so deadlines, flights and slides all advance
// together. Only differences between two readings mean anything.
double ZorvikCursorWindow::mediaTime() const
{
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

QPointF ZorvikCursorWindow::onScreen(QPointF point) const
{
    // A point beside every screen is taken to the nearest edge of the nearest screen; without screens it is
    // only kept within what a window position can hold.
    const auto within = [&](const QRectF& area) {
        // One point short of the right and bottom edges, which `contains` counts as outside: on a
        // screen from 0 to 1920, x = 2500 becomes 1919. The inner max keeps the upper bound from
        // falling below the lower one on a screen under a point wide, where clamp is undefined.
        return QPointF(std::clamp(point.x(), area.left(), std::max(area.left(), area.right() - 1)),
            std::clamp(point.y(), area.top(), std::max(area.top(), area.bottom() - 1)));
    };
    std::optional<QPointF> nearest;
    double distance = 0;
    for (const QRectF& screen : desktop->screens()) {
        const QPointF candidate = within(screen);
        const double away = std::hypot(point.x() - candidate.x(), point.y() - candidate.y());
        // Strictly nearer, so the first screen listed wins a tie.
        if (!nearest || away < distance) {
            nearest = candidate;
            distance = away;
        }
    }
    return nearest.value_or(within(QRectF(-windowLimit, -windowLimit, 2 * windowLimit, 2 * windowLimit)));
}

std::optional<QRectF> ZorvikCursorWindow::screenContaining(QPointF point) const
{
    // Where screens overlap, the first one listed that holds the point wins.
    for (const QRectF& screen : desktop->screens()) {
        if (contains(screen, point))
            return screen;
    }
    return std::nullopt;
}

// Windows ---------------------------------------------------------------------------------------------------

void ZorvikCursorWindow::ensureOrb()
{
    // Built on first need and not in the constructor, which may run on another thread; widgets
    // must be made on the main thread. It creates the window without showing it.
    if (orbView)
        return;
    orbView = std::make_unique<OrbView>(size, side);
    // Until it is first moved it sits in the primary screen's bottom-left corner.
    const std::vector<QRectF> screens = desktop->screens();
    const QPointF corner = screens.empty() ? QPointF(0, 0) : screens.front().bottomLeft();
    orbView->move(windowPosition(corner - QPointF(0, side)));
}

void ZorvikCursorWindow::ensureBubble()
{
    if (bubbleView)
        return;
    bubbleView = std::make_unique<BubbleView>();
    // A placeholder; positionBubble sets the real geometry before the bubble is shown.
    bubbleView->setGeometry(0, 0, 10, 10);
}

// `shown` records what is wanted, not what is visible. During a capture only the flag is set, and
// applyCaptureHiding shows the window when the last capture ends.
void ZorvikCursorWindow::present(QWidget& window, bool& shown)
{
    shown = true;
    if (captureHides > 0)
        return;
    // A window mapped anew goes on top of the others by itself.
    if (window.isVisible())
        desktop->bringToFront(window);
    else
        window.show();
}

void ZorvikCursorWindow::withdraw(QWidget* window, bool& shown)
{
    // Cleared during a capture too, so that a window withdrawn meanwhile does not come back
    // afterwards.
    shown = false;
    if (window)
        window->hide();
}

std::chrono::milliseconds ZorvikCursorWindow::applyCaptureHiding(bool hidden)
{
    if (hidden) {
        // Captures may overlap, so they are counted: with two, the count goes 1, 2, 1, 0, and the
        // windows leave at the first step and return at the last.
        if (++captureHides > 1)
            return {};
        bool hid = false;
        for (QWidget* window : {static_cast<QWidget*>(orbView.get()), static_cast<QWidget*>(bubbleView.get())}) {
            if (window && window->isVisible()) {
                // Hidden directly and not through `withdraw`, which would clear the flag that
                // brings the window back.
                window->hide();
                hid = true;
            }
        }
        // With nothing taken off the screen there is nothing to wait for.
        return hid ? desktop->sync() : std::chrono::milliseconds(0);
    }
    // A release without a matching hide is ignored, so the count never drops below 0.
    if (captureHides == 0 || --captureHides > 0)
        return {};
    if (orbView && orbShown)
        present(*orbView, orbShown);
    if (bubbleView && bubbleShown)
        present(*bubbleView, bubbleShown);
    return {};
}

// Entry points ----------------------------------------------------------------------------------------------

void ZorvikCursorWindow::show()
{
    onMain([this] {
        ensureOrb();
        present(*orbView, orbShown);
    });
}

void ZorvikCursorWindow::hide()
{
    // The orb's flag must be cleared first: hideBubble restarts the frame clock when it finds the
    // orb still shown.
    onMain([this] {
        withdraw(orbView.get(), orbShown);
        hideBubble();
    });
}

void ZorvikCursorWindow::move(double x, double y)
{
    onMain([this, x, y] {
        // A point that is not a number would leave the orb in flight for ever.
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        ensureOrb();
        present(*orbView, orbShown);
        const QPointF target = onScreen(QPointF(x, y));
        // The frame clock has the orb, even if it is resting, so the point joins the tour as a
        // target without a label. Otherwise a short slide is enough.
        if (linkWanted) {
            wake();
            enqueue({target, QString(), false});
            return;
        }
        slideTo(target);
    });
}

void ZorvikCursorWindow::point(double x, double y, const QString& label, bool isTypeTarget)
{
    onMain([this, x, y, label, isTypeTarget] {
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        ensureOrb();
        // Order matters: ensureLink starts the clock only for a window already marked as shown,
        // and the flight that `enqueue` may begin needs that clock to move it.
        present(*orbView, orbShown);
        ensureLink();
        enqueue({onScreen(QPointF(x, y)), label, isTypeTarget});
    });
}

void ZorvikCursorWindow::setActivity(const QString& activity)
{
    onMain([this, activity] {
        // A new activity takes effect through the frames, so a resting clock has to be woken to
        // show it.
        looks.setActivity(activity);
        wake();
    });
}

void ZorvikCursorWindow::setLevel(double value)
{
    // Only stored; the next frame copies it into the look. No wake is needed, as the clock rests
    // only while the activity is idle. NaN counts as silence.
    onMain([this, value] { level = std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); });
}

void ZorvikCursorWindow::clearPoints()
{
    onMain([this] {
        // The queue is emptied along with the flight, or the tour would go on with the next
        // target.
        queue.clear();
        flight.reset();
        dwellUntil.reset();
        hideBubble();
        wake();
        if (currentMode != Mode::following) {
            currentMode = Mode::following;
            // The spring starts from a standstill at the orb's present place, since `orbCenter` is
            // kept, and so brings it back to the pointer smoothly.
            orbVelocity = {};
            resetOrbLook();
        }
    });
}

void ZorvikCursorWindow::startFollowing()
{
    onMain([this] {
        ensureOrb();
        present(*orbView, orbShown);
        ensureLink();
    });
}

void ZorvikCursorWindow::stopFollowing()
{
    // The orb stays on screen where it is; later calls to `move` slide it.
    onMain([this] { stopLink(); });
}

void ZorvikCursorWindow::setPointerWatch(PointerMoves watch)
{
    onMain([this, watch = std::move(watch)] {
        pointerWatch = watch;
        // Forgets the result of the former watch, so that the next rest registers with the new
        // one.
        watching = Watch::none;
    });
}

void ZorvikCursorWindow::caption(const QString& text, bool streamed)
{
    onMain([this, text, streamed] {
        const QString trimmed = Text::trimmed(text);
        if (trimmed.isEmpty()) {
            hideBubble();
            conversational = false;
            return;
        }
        // During a tour the bubble belongs to the target's label, so captions are dropped.
        if (currentMode != Mode::following)
            return;
        ensureOrb();
        // Raises an orb that is already shown, but a caption does not bring back a hidden one.
        if (orbShown)
            present(*orbView, orbShown);
        const QPointF anchor = currentCenter();
        clearWhenRead = false;
        if (conversational && bubbleShown && !streamed) {
            // A growing partial transcript: the same bubble, with its text replaced.
            reveal.replace(trimmed);
            // Each replacement is complete at once and restarts the reading time.
            bubbleCompleteAt = mediaTime();
            setBubbleText(trimmed);
            bubbleView->setText(reveal.shownText());
            positionBubble(anchor);
            ensureLink();
            return;
        }
        conversational = true;
        showBubble(anchor, trimmed);
        // A streamed caption is typed out by the following frames; any other is shown whole now.
        if (!streamed) {
            reveal.revealAll();
            bubbleCompleteAt = mediaTime();
            bubbleView->setText(reveal.shownText());
        }
        // Comes after showBubble, which marks the bubble as shown: that alone is enough to start
        // the clock when the orb is hidden.
        ensureLink();
        logCaption(anchor);
    });
}

void ZorvikCursorWindow::clearCaption()
{
    onMain([this] {
        // A label shown during a tour is not touched here; its own dwell ends it.
        if (!conversational)
            return;
        if (!captionRead(mediaTime())) {
            // Typed out to its end and read first: the frame clock hides it then.
            clearWhenRead = true;
            ensureLink();
            return;
        }
        hideBubble();
        conversational = false;
    });
}

// True once the text is complete and has stood for the dwell: finished at 10.0 s, it counts as
// read from 11.6 s. While typing goes on there is no completion time, so the answer is false.
bool ZorvikCursorWindow::captionRead(double now) const
{
    return reveal.isComplete() && bubbleCompleteAt && now >= *bubbleCompleteAt + labelDwell;
}

void ZorvikCursorWindow::setHiddenForCapture(bool hidden)
{
    // Queuing the work and then waiting for it here would block the very thread that has to run
    // it.
    if (Main::isMainThread()) {
        const std::chrono::milliseconds settle = applyCaptureHiding(hidden);
        // What is left is the compositor's repaint, in another process.
        std::this_thread::sleep_for(settle);
        return;
    }
    struct HandOver {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::chrono::milliseconds settle {0};
    };
    // Shared with the queued call, which may run after this function has given up waiting and
    // returned. The late hide is still counted, so a later release matches it.
    auto handOver = std::make_shared<HandOver>();
    QMetaObject::invokeMethod(
        this,
        [this, hidden, handOver] {
            const std::chrono::milliseconds settle = applyCaptureHiding(hidden);
            {
                std::lock_guard guard(handOver->lock);
                handOver->settle = settle;
                handOver->finished = true;
            }
            handOver->done.notify_all();
        },
        Qt::QueuedConnection);
    // Putting the windows back needs no waiting; only a capture must know that they are gone.
    if (!hidden)
        return;
    std::unique_lock guard(handOver->lock);
    // A main thread that is busy for longer (or waits on this capture itself) is not waited for.
    if (!handOver->done.wait_for(guard, captureHandOver, [&] { return handOver->finished; }))
        return;
    // Copied under the lock, which is released before the sleep.
    const std::chrono::milliseconds settle = handOver->settle;
    guard.unlock();
    std::this_thread::sleep_for(settle);
}

// Frame clock and tour ------------------------------------------------------------------------------------

void ZorvikCursorWindow::ensureLink()
{
    // `linkWanted` and `resting` describe the clock together: wanted and not resting means it
    // runs, wanted and resting means it is paused until something happens, and neither means it is
    // off. It is not started when no window is shown.
    if (link.isRunning())
        return;
    const bool orbOnScreen = orbView && orbShown;
    const bool bubbleOnScreen = bubbleView && bubbleShown;
    if (!orbOnScreen && !bubbleOnScreen)
        return;
    linkWanted = true;
    resting = false;
    link.start(desktop->refreshRate());
}

void ZorvikCursorWindow::stopLink()
{
    link.stop();
    // Forgotten so that the pause is not counted as frame time at the next start.
    lastTick.reset();
    linkWanted = false;
    resting = false;
}

// Does nothing unless the clock rests, so callers need not check first.
void ZorvikCursorWindow::wake()
{
    if (!resting)
        return;
    resting = false;
    // The first frame after a rest counts as a short one, as after a start.
    lastTick.reset();
    link.start(desktop->refreshRate());
}

bool ZorvikCursorWindow::canRest() const
{
    // Rest is allowed only when no slide, bubble, queued target or fade needs frames, and only
    // with a pointer watch, since without one nothing would wake the orb when the pointer moves.
    if (!linkWanted || !pointerWatch || watching == Watch::unavailable || currentMode != Mode::following || slide
        || bubbleShown || !queue.empty() || !orbCenter || looks.activity() != u"idle" || !looks.isSettled())
        return false;
    const QPointF target = desktop->pointer() + QPointF(followOffset, followOffset);
    const QPointF away = target - *orbCenter;
    // Both tests are needed: an underdamped spring passes through its target at speed, where
    // distance alone would look like arrival.
    return std::hypot(away.x(), away.y()) < restDistance && std::hypot(orbVelocity.x(), orbVelocity.y()) < restSpeed;
}

void ZorvikCursorWindow::rest()
{
    // Registered once, at the first rest, and kept through later ones. If registration fails the
    // clock keeps running, and canRest refuses until another watch is set.
    if (watching == Watch::none) {
        // Becomes null when this object is destroyed, so a callback that outlives it does nothing.
        const QPointer<ZorvikCursorWindow> self(this);
        watching = pointerWatch([self] {
            if (self)
                self->wake();
        })
            ? Watch::reporting
            : Watch::unavailable;
        if (watching == Watch::unavailable)
            return;
    }
    // Closes the last gap, under 0.05 of a point, so that the orb rests exactly on its place.
    setCenter(desktop->pointer() + QPointF(followOffset, followOffset));
    orbVelocity = {};
    // Not stopLink: `linkWanted` has to stay set, so that `move` still treats the orb as
    // following.
    link.stop();
    resting = true;
}

void ZorvikCursorWindow::hideBubble()
{
    withdraw(bubbleView.get(), bubbleShown);
    if (bubbleView)
        bubbleView->setText({});
    // The typing state goes with the bubble, so a later frame cannot take the old text for a
    // finished caption.
    reveal.clear();
    bubbleCompleteAt.reset();
    clearWhenRead = false;
    // The clock follows what is on screen: the orb, when it is shown, keeps it going.
    stopLink();
    if (orbView && orbShown)
        ensureLink();
}

void ZorvikCursorWindow::enqueue(PointTarget target)
{
    queue.push_back(std::move(target));
    // Starts the tour only from following. During a flight or a dwell the target waits its turn,
    // and `tick` fetches it when the current dwell ends.
    if (currentMode == Mode::following)
        advanceTour(mediaTime());
}

QPointF ZorvikCursorWindow::currentCenter() const
{
    // Falls back in order: the known centre, the pointer, the orb window's middle, the origin. A
    // pointer at exactly (0, 0) is passed over in favour of the window.
    if (orbCenter)
        return *orbCenter;
    const QPointF pointer = desktop->pointer();
    if (pointer != QPointF(0, 0))
        return pointer;
    if (orbView)
        return QRectF(orbView->geometry()).center();
    return {0, 0};
}

void ZorvikCursorWindow::setCenter(QPointF center)
{
    // Motion that overflowed must not strand the orb: it starts again from the pointer.
    if (!std::isfinite(center.x()) || !std::isfinite(center.y())) {
        center = desktop->pointer();
        orbVelocity = {};
    }
    // Keeps the fractions that the window position loses to rounding, so steps of 0.3 points a
    // frame still add up to motion.
    orbCenter = center;
    // The frame clock has the orb now; a slide still under way would pull it back.
    if (slide) {
        slide.reset();
        slideClock.stop();
    }
    if (orbView)
        orbView->move(windowPosition(center - QPointF(side / 2.0, side / 2.0)));
}

void ZorvikCursorWindow::slideTo(QPointF center)
{
    // Set to the destination at once, so whatever asks for the centre during the slide gets where
    // the orb will be. The caller must have made the orb window.
    orbCenter = center;
    // Starts from the window's actual position, so a new slide begun halfway through another
    // continues without a jump.
    slide = Slide {orbView->pos(), center - QPointF(side / 2.0, side / 2.0), mediaTime()};
    // FrameClock::start does nothing while running, so it is stopped first to take up the current
    // refresh rate.
    slideClock.stop();
    slideClock.start(desktop->refreshRate());
}

void ZorvikCursorWindow::slideFrame()
{
    if (!slide || !orbView) {
        slideClock.stop();
        return;
    }
    // The share of the slide that has passed: after 0.055 s it is 0.25, which smoothstep turns
    // into about 0.16 of the way.
    const double t = (mediaTime() - slide->start) / slideSeconds;
    if (t >= 1) {
        orbView->move(windowPosition(slide->to));
        slide.reset();
        slideClock.stop();
        return;
    }
    orbView->move(windowPosition(slide->from + (slide->to - slide->from) * CursorMath::smoothstep(t)));
}

void ZorvikCursorWindow::resetOrbLook()
{
    if (!orbView)
        return;
    orbView->look.ringStyle = OrbView::RingStyle::none;
    orbView->look.headingAngle.reset();
    orbView->look.flightScale = 1;
    orbView->refresh();
}

void ZorvikCursorWindow::tick()
{
    const double now = mediaTime();
    // The first frame after a start has no earlier one to measure from and counts as 1/120 s.
    double dt = now - lastTick.value_or(now - 1.0 / 120);
    lastTick = now;
    // A stalled frame slows the motion down rather than making it jump.
    if (dt <= 1.0 / 240)
        dt = 1.0 / 240;
    else if (dt > 1.0 / 30)
        dt = 1.0 / 30;
    // Adds up the limited time, so animations also slow down in a stall: a gap of 0.5 s advances
    // them by 1/30 s.
    clockPhase += dt;

    switch (currentMode) {
    case Mode::following:
        tickFollow(now, dt);
        break;
    case Mode::flying:
        tickFlight(now);
        break;
    case Mode::pointing:
        // Comes before the dwell test, since revealing the last character is what sets the dwell.
        revealBubble(now, dt, labelDwell);
        if (dwellUntil && now >= *dwellUntil) {
            dwellUntil.reset();
            advanceTour(now);
        }
        break;
    }
    // Runs after the step for the current mode, so that the scale and heading written there are
    // painted in the same frame.
    tickAppearance(dt);
    if (canRest())
        rest();
}

void ZorvikCursorWindow::tickFollow(double now, double dt)
{
    const QPointF target = desktop->pointer() + QPointF(followOffset, followOffset);
    const QPointF from = currentCenter();
    const auto x = CursorMath::springStep(from.x(), orbVelocity.x(), target.x(), dt, followResponse, followDamping);
    const auto y = CursorMath::springStep(from.y(), orbVelocity.y(), target.y(), dt, followResponse, followDamping);
    // Stored before setCenter, which zeroes the velocity when the position is not finite; the
    // other way round, the bad velocity would be put back.
    orbVelocity = QPointF(x.velocity, y.velocity);
    setCenter(QPointF(x.position, y.position));
    if (conversational && bubbleShown) {
        positionBubble(*orbCenter);
        // No dwell is passed, so a finished caption stays until it is cleared or replaced.
        revealBubble(now, dt, std::nullopt);
        // Completes a clearCaption that came before the text had been read.
        if (clearWhenRead && captionRead(now)) {
            hideBubble();
            conversational = false;
        }
    }
}

void ZorvikCursorWindow::tickFlight(double now)
{
    // Flying without a flight cannot go on, so the orb returns to following from a standstill.
    if (!flight) {
        currentMode = Mode::following;
        orbVelocity = {};
        resetOrbLook();
        return;
    }
    const CursorFlight::Sample sample = flight->sample(now);
    setCenter(sample.center);
    if (orbView) {
        orbView->look.flightScale = sample.scale;
        orbView->look.headingAngle = sample.heading;
    }
    if (sample.arrived)
        arrive(*flight, now);
}

void ZorvikCursorWindow::advanceTour(double now)
{
    // Each leg starts without a bubble, whether that was the last target's label or a caption.
    hideBubble();
    conversational = false;
    if (orbView)
        orbView->look.ringStyle = OrbView::RingStyle::none;
    if (queue.empty()) {
        currentMode = Mode::following;
        orbVelocity = {};
        resetOrbLook();
        return;
    }
    const PointTarget target = queue.front();
    queue.pop_front();
    // Leaves from wherever the orb is now, so the legs of a tour join up.
    flight = CursorFlight::make(currentCenter(), target.at, now, target.label, target.isType);
    currentMode = Mode::flying;
}

void ZorvikCursorWindow::arrive(const CursorFlight& arrived, double now)
{
    // Copied because `arrived` refers to the contents of `flight`, which the next line destroys.
    const CursorFlight landed = arrived;
    flight.reset();
    currentMode = Mode::pointing;
    if (orbView) {
        orbView->look.flightScale = 1;
        orbView->look.headingAngle.reset();
        orbView->look.ringStyle = landed.isType ? OrbView::RingStyle::type : OrbView::RingStyle::point;
    }
    // Without a label there is no last character to wait for, so the short dwell counts from the
    // landing.
    if (landed.label.isEmpty()) {
        reveal.clear();
        dwellUntil = now + bareDwell;
        return;
    }
    // Typed out while pointing; the dwell starts with the last character.
    showBubble(landed.to, landed.label);
    // Left empty until revealBubble sees the typing finish, or `tick` could leave early. With the
    // last character at 12.0 s the tour moves on at 13.6 s.
    dwellUntil.reset();
}

void ZorvikCursorWindow::tickAppearance(double dt)
{
    // Steps even without an orb window, so that fades do not wait for one to be made.
    looks.step(dt);
    if (!orbView)
        return;
    OrbView::Look& look = orbView->look;
    look.idleOpacity = looks.opacity(u"idle");
    look.listeningOpacity = looks.opacity(u"listening");
    look.workingOpacity = looks.opacity(u"working");
    look.speakingOpacity = looks.opacity(u"speaking");
    look.micLevel = level;
    look.phase = clockPhase;
    look.inTour = currentMode != Mode::following;
    // Each view repaints when what it shows has changed (the bubble's setters see to that).
    orbView->refresh();
}

// Bubble ----------------------------------------------------------------------------------------------------

void ZorvikCursorWindow::setBubbleText(const QString& full)
{
    // Measured once per text: the pill is sized for all of it, so it does not grow while typing.
    bubbleTextSize = BubbleView::measure(full);
}

// Uses the size that setBubbleText measured, so that must run first. An anchor outside every
// screen is laid out on the first one, or with no screen when there are none.
QSizeF ZorvikCursorWindow::positionBubble(QPointF anchor)
{
    ensureBubble();
    std::optional<QRectF> screen = screenContaining(anchor);
    if (!screen) {
        const std::vector<QRectF> screens = desktop->screens();
        if (!screens.empty())
            screen = screens.front();
    }
    // Only the width is limited to what the screen allows; the height stays as measured.
    const QSizeF text(std::min(bubbleTextSize.width(), BubbleLayout::widestText(screen)), bubbleTextSize.height());
    const QRectF frame = BubbleLayout::frame(anchor, text, size, screen);
    bubbleView->setGeometry(windowRect(frame));
    return frame.size();
}

// Text, place and scale are all set before `present`, so the bubble does not appear for a moment
// with its former text or in its former place.
void ZorvikCursorWindow::showBubble(QPointF anchor, const QString& full)
{
    reveal.start(full);
    bubbleCompleteAt.reset();
    setBubbleText(full);
    ensureBubble();
    positionBubble(anchor);
    bubbleView->setText({});
    bubbleView->setScale(reveal.scale());
    present(*bubbleView, bubbleShown);
}

void ZorvikCursorWindow::revealBubble(double now, double dt, std::optional<double> dwell)
{
    const CaptionReveal::Step step = reveal.advance(now, dt, chance());
    if (step.finished) {
        // The moment from which captionRead measures; a tour label also gets its dwell from it.
        bubbleCompleteAt = now;
        if (dwell)
            dwellUntil = now + *dwell;
    }
    if (!bubbleView)
        return;
    if (step.revealedOne)
        bubbleView->setText(reveal.shownText());
    // Set on every frame and not just with a new character, since the scale can change between
    // characters.
    bubbleView->setScale(reveal.scale());
}

void ZorvikCursorWindow::logCaption(QPointF anchor)
{
    const QRect frame = bubbleView ? bubbleView->geometry() : QRect();
    // Writes the caption's length, never its text. As all the arguments are numbers or fixed
    // words, none can contain a %-marker that a later `arg` would replace.
    Log::write(QStringLiteral("[ZorvikCursor][pill] %1 chars @ anchor(%2,%3) frame(%4,%5 %6x%7) visible=%8")
                   .arg(reveal.count())
                   .arg(whole(anchor.x()))
                   .arg(whole(anchor.y()))
                   .arg(frame.x())
                   .arg(frame.y())
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(bubbleShown ? QStringLiteral("true") : QStringLiteral("false")));
}
