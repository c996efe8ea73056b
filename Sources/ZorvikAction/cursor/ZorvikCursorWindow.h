// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/cursor/ActivityFade.h"
#include "ZorvikAction/cursor/CaptionReveal.h"
#include "ZorvikAction/cursor/CursorDesktop.h"
#include "ZorvikAction/cursor/CursorFlight.h"
#include "ZorvikAction/cursor/FrameClock.h"
#include "ZorvikAction/cursor/VirtualCursor.h"
#include "ZorvikKit/Clock.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class BubbleView;
class OrbView;
class QWidget;

// The assistant's own pointer: a small amber orb in a see-through, click-through window above everything.
// It trails the real pointer on a spring, flies along a curve to the points it is given, rings them, types
// their labels into a caption bubble and dwells, then flies on or goes back to trailing the pointer. The same
// bubble shows conversational captions beside the trailing orb.
//
// Every public operation may be called from any thread: on the main thread it takes effect at once, from
// another it is queued to the main thread in order. All state lives on the main thread; motion runs on a
// frame clock there while something on screen needs it. An orb that trails a still pointer with nothing else to
// show rests: its clock stops until the pointer moves (as a pointer watch reports) or it is given something to
// do. Points are global top-left coordinates.
class ZorvikCursorWindow final : public QObject, public VirtualCursor {
public:
    enum class Mode { following, flying, pointing };

    // Draws a number in 0...1 each time the next character of a bubble is timed.
    using Chance = std::function<double()>;
    // Starts reporting pointer moves: from then on calls `moved` on the main thread after the pointer moves;
    // false when the desktop cannot report them.
    using PointerMoves = std::function<bool(std::function<void()> moved)>;

    // An orb `size` points wide; its window is 74 points wider for the glow, the tail and the rings. Builds
    // no window yet.
    ZorvikCursorWindow(
        qreal size, std::shared_ptr<CursorDesktop> desktop, Clock& clock = Clock::system(), Chance chance = {});
    ~ZorvikCursorWindow() override;

    // The application's one cursor (22 points), made on first use and kept for the life of the process.
    static std::shared_ptr<ZorvikCursorWindow> shared();
    static int instancesConstructed();

    // Puts the orb on screen in front of everything; it does not start moving.
    void show() override;
    // Takes the orb and its bubble off the screen.
    void hide() override;
    // With the frame clock running, flies the orb there and back to what it was doing; without it, slides
    // the orb there in 0.22 s.
    void move(double x, double y) override;
    // Queues a guide point: flown to after those before it, ringed (with a text caret for a field about to
    // be typed into) and labelled. Points beside every screen are brought to the nearest screen's edge, here
    // and in `move`; points that are not numbers are dropped.
    void point(double x, double y, const QString& label, bool isTypeTarget) override;
    // "idle", "listening", "working" or "speaking"; anything else is "idle". The look changes gradually.
    void setActivity(const QString& activity) override;
    // Drops the queued points and the current one and goes back to trailing the pointer.
    void clearPoints() override;
    void setHiddenForCapture(bool hidden) override;

    // The microphone level for the listening look, kept within 0...1.
    void setLevel(double level);
    // Shows the orb and starts the frame clock: from then on the orb trails the pointer when it has no
    // points to fly to.
    void startFollowing();
    // Stops the frame clock; the orb stays where it is.
    void stopFollowing();
    // Lets the trailing orb rest while the pointer is still; without a watch (or when it cannot report
    // moves) the frame clock keeps looking at the pointer.
    void setPointerWatch(PointerMoves watch);
    // Shows a caption beside the trailing orb, typed out a character at a time when streamed, else at once.
    // An empty or blank caption hides the bubble; a caption while the orb is on a tour is dropped.
    void caption(const QString& text, bool streamed);
    // Hides a caption, but not a guide point's label. A caption is read before it goes: one still being typed
    // out, or whose last character showed less than the dwell ago, stays until it has shown whole that long.
    void clearCaption();

    // What the cursor is doing; main thread only.
    Mode mode() const { return currentMode; }
    std::optional<QPointF> center() const { return orbCenter; }
    QPointF velocity() const { return orbVelocity; }
    qsizetype queuedPoints() const { return qsizetype(queue.size()); }
    const QString& activity() const { return looks.activity(); }
    double activityOpacity(QStringView activity) const { return looks.opacity(activity); }
    double micLevel() const { return level; }
    double phase() const { return clockPhase; }
    bool isConversational() const { return conversational; }
    const CaptionReveal& bubble() const { return reveal; }
    bool isFrameClockRunning() const { return link.isRunning(); }
    // Trailing a still pointer with its frame clock stopped until something changes.
    bool isResting() const { return resting; }
    bool isOrbShown() const { return orbShown; }
    bool isBubbleShown() const { return bubbleShown; }
    // The windows, nothing until built; to be looked at, not changed.
    OrbView* orbWindow() const { return orbView.get(); }
    BubbleView* bubbleWindow() const { return bubbleView.get(); }

private:
    struct PointTarget {
        QPointF at;
        QString label;
        bool isType = false;
    };
    struct Slide {
        QPointF from;
        QPointF to;
        double start = 0;
    };

    template<class Body> void onMain(Body body);
    double mediaTime() const;
    std::optional<QRectF> screenContaining(QPointF point) const;
    QPointF onScreen(QPointF point) const;

    void ensureOrb();
    void ensureBubble();
    void present(QWidget& window, bool& shown);
    void withdraw(QWidget* window, bool& shown);
    std::chrono::milliseconds applyCaptureHiding(bool hidden);

    void ensureLink();
    void stopLink();
    void wake();
    bool canRest() const;
    void rest();
    void hideBubble();
    void enqueue(PointTarget target);
    QPointF currentCenter() const;
    void setCenter(QPointF center);
    void slideTo(QPointF center);
    void slideFrame();
    void resetOrbLook();

    void tick();
    void tickFollow(double now, double dt);
    void tickFlight(double now);
    void advanceTour(double now);
    void arrive(const CursorFlight& arrived, double now);
    void tickAppearance(double dt);

    void setBubbleText(const QString& full);
    QSizeF positionBubble(QPointF anchor);
    void showBubble(QPointF anchor, const QString& full);
    void revealBubble(double now, double dt, std::optional<double> dwell);
    void logCaption(QPointF anchor);
    // The caption has shown whole for the dwell.
    bool captionRead(double now) const;

    const qreal size;
    const int side;
    std::shared_ptr<CursorDesktop> desktop;
    Clock& clock;
    Chance chance;

    std::unique_ptr<OrbView> orbView;
    std::unique_ptr<BubbleView> bubbleView;
    // Whether each window is meant to be on screen; a capture may take them off for a moment.
    bool orbShown = false;
    bool bubbleShown = false;
    int captureHides = 0;

    Mode currentMode = Mode::following;
    FrameClock link;
    // The clock is wanted (something is on screen), though it may be resting.
    bool linkWanted = false;
    bool resting = false;
    PointerMoves pointerWatch;
    enum class Watch { none, reporting, unavailable } watching = Watch::none;
    std::optional<double> lastTick;
    std::optional<QPointF> orbCenter;
    QPointF orbVelocity;
    ActivityFade looks;
    double level = 0;
    double clockPhase = 0;
    std::deque<PointTarget> queue;
    std::optional<CursorFlight> flight;
    std::optional<double> dwellUntil;

    CaptionReveal reveal;
    QSizeF bubbleTextSize;
    bool conversational = false;
    // When the bubble's last character showed; a caption cleared before it has been read waits for it.
    std::optional<double> bubbleCompleteAt;
    bool clearWhenRead = false;

    std::optional<Slide> slide;
    FrameClock slideClock;
};
