// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/HUD.h"

#include "ZorvikHUD/HUDScreens.h"
#include "ZorvikHUD/PointerWatch.h"
#include "ZorvikHUD/classic/HUDPalette.h"
#include "ZorvikHUD/classic/NotchHUDView.h"
#include "ZorvikHUD/design/KeycapChipsView.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

#include <cmath>

namespace {

// The caption of the idle pill under the pointer, naming the hold-to-talk keys.
QString hintFor(const QStringList& keycaps)
{
    if (keycaps.isEmpty())
        return QStringLiteral("Zorvik");
    // Keycaps "Ctrl" and "Space" give "Zorvik · Ctrl+Space to talk".
    return QStringLiteral("Zorvik  \u00B7  %1 to talk").arg(keycaps.join(u'+'));
}

QString pointText(QPoint point)
{
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

QString rectText(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// A picture shows where the state's one-off fades end (the thinking spinner fully drawn), not their first
// frame; the endless motions (breath, bar waves, spin) loop and are left where they stand.
void settleFades(NotchHUDView& pill)
{
    // Moving a one-pass animation to its full duration writes its end value and finishes it at
    // once, so the picture can be drawn without waiting for the event loop.
    for (QVariantAnimation* fade : pill.findChildren<QVariantAnimation*>()) {
        if (fade->loopCount() == 1 && fade->state() == QAbstractAnimation::Running)
            fade->setCurrentTime(fade->duration());
    }
}

} // namespace

// The pill window and the state behind it. HUD's commands change it through onMain, while its
// getters read the fields directly and so show a change only after that work has run. It must be
// owned by a shared_ptr, because onMain and the hover watch take weak references to it.
struct HUD::Private : std::enable_shared_from_this<HUD::Private> {
    // Both are borrowed and must outlive this object.
    HUDScreens& screens;
    PointerWatch& pointer;
    // Turns null by itself if the widget is destroyed elsewhere; ensureView then builds a new one.
    QPointer<NotchHUDView> view;
    // A child of the pill, deleted with it, so it may be used only while the view exists.
    QPropertyAnimation* fade = nullptr;
    State currentState = State::idle;
    QString currentCaption;
    QString hint = hintFor(KeycapChipsView::defaultGlyphs());
    // Set by rest and cleared by show; it decides whether the pill dims again when the pointer
    // leaves.
    bool resting = false;
    bool isHovering = false;
    bool watching = false;
    bool hoverDidFire = false;
    // Where the latest fade is heading, not the opacity at this moment.
    double alphaGoal = 0;

    Private(HUDScreens& screens, PointerWatch& pointer)
        : screens(screens)
        , pointer(pointer)
    {
    }

    ~Private() { delete view.data(); }

    void onMain(std::function<void(Private&)> work)
    {
        // Work that is still waiting when the HUD goes away is dropped; work that has begun keeps
        // this object alive until it returns.
        std::weak_ptr<Private> weak = weak_from_this();
        Main::run([weak, work = std::move(work)] {
            if (std::shared_ptr<Private> self = weak.lock())
                work(*self);
        });
    }

    void style(NotchHUDView& pill, State state, bool animated)
    {
        pill.currentState = state;
        pill.applyPalette(paletteColor(state), animated);
        pill.applyMotion(motion(state));
    }

    // Builds the pill on first need, fully transparent and not yet shown, so a caller that wants
    // it seen must still call orderFront and fadeTo.
    NotchHUDView* ensureView()
    {
        if (view)
            return view;
        auto* pill = new NotchHUDView(currentCaption, screens);
        // The window lets input pass through to whatever lies below, so it gets no enter or leave
        // events of its own; hovering is worked out from the pointer watch instead.
        pill->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        pill->setAttribute(Qt::WA_ShowWithoutActivating);
        pill->setWindowOpacity(0);
        pill->resize(int(pill->pillWidth(currentCaption) + 2 * NotchHUDView::margin), int(NotchHUDView::windowHeight));
        view = pill;
        fade = new QPropertyAnimation(pill, "windowOpacity", pill);
        startHoverTracking();
        style(*pill, currentState, false);
        pill->refreshLayout(false);
        return pill;
    }

    void fadeTo(double alpha, double seconds, std::function<void()> done = {})
    {
        alphaGoal = alpha;
        fade->stop();
        // The previous fade's follow-up must go first. If show interrupts hide, the old connection
        // would otherwise hide the pill at the end of the fade-in.
        QObject::disconnect(fade, &QPropertyAnimation::finished, nullptr, nullptr);
        if (done)
            QObject::connect(fade, &QPropertyAnimation::finished, view, std::move(done));
        // Starting from the present opacity lets a new fade take over halfway without a jump.
        fade->setStartValue(view->windowOpacity());
        fade->setEndValue(alpha);
        fade->setDuration(int(std::lround(seconds * 1000)));
        fade->start();
    }

    void orderFront()
    {
        // A hidden window starts from transparent, so that it does not flash at an old opacity; a
        // visible one keeps its opacity and the next fade goes on from there.
        if (view->windowOpacity() == 0 || !view->isVisible())
            view->setWindowOpacity(0);
        view->show();
        view->raise();
    }

    void startHoverTracking()
    {
        if (watching)
            return;
        // Set before the outcome is known, so the watch is started once per HUD, even when that
        // fails.
        watching = true;
        std::weak_ptr<Private> weak = weak_from_this();
        const bool installed = pointer.start([weak] {
            if (std::shared_ptr<Private> self = weak.lock())
                self->evaluateHover();
        });
        // One watch of the X server serves both the other applications' pointer moves and our own.
        const QString flag = installed ? QStringLiteral("true") : QStringLiteral("false");
        Log::write(QStringLiteral("[ZorvikApp][hover] tracking installed (global=%1, local=%1)").arg(flag));
    }

    void evaluateHover()
    {
        if (!hoverDidFire) {
            hoverDidFire = true;
            Log::write(QStringLiteral("[ZorvikApp][hover] monitor IS delivering mouse-moved events \u2713"));
        }
        // The screen is sought in a fixed order: the notched one, the one holding the pill's
        // centre, the main one, then the first in the list. With no screen at all the hover state
        // stays as it was.
        std::optional<HUDScreen> screen = screens.notchedScreen();
        if (!screen && view) {
            for (const HUDScreen& candidate : screens.screens()) {
                if (candidate.frame.contains(view->geometry().center())) {
                    screen = candidate;
                    break;
                }
            }
        }
        if (!screen)
            screen = screens.mainScreen();
        if (!screen && !screens.screens().isEmpty())
            screen = screens.screens().first();
        if (!screen)
            return;
        const QRectF zone = hoverZone(*screen, isHovering);
        const QPoint mouse = screens.pointerLocation();
        const bool inside = zone.contains(mouse);
        // Only crossing the zone's edge counts; moves within or outside it must not restart the
        // fades.
        if (inside == isHovering)
            return;
        isHovering = inside;
        Log::write(QStringLiteral("[ZorvikApp][hover] %1 mouse=%2 zone=%3 state=%4")
                       .arg(inside ? QStringLiteral("ENTER") : QStringLiteral("leave"), pointText(mouse),
                           rectText(zone), name(currentState)));
        if (inside)
            onHoverEnter();
        else
            onHoverLeave();
    }

    void onHoverEnter()
    {
        if (!view)
            return;
        orderFront();
        fadeTo(1.0, 0.18);
        if (currentState == State::idle) {
            // The hint goes to the view alone; currentCaption keeps what the caller set.
            view->setCaption(hint);
            view->refreshLayout(true);
        }
    }

    void onHoverLeave()
    {
        if (!view)
            return;
        // Only a resting pill dims again; one brought up by show stays opaque.
        fadeTo(resting ? restingAlpha : 1.0, 0.25);
        if (currentState == State::idle) {
            view->setCaption(QString());
            view->refreshLayout(true);
        }
    }
};

QString HUD::name(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::listening:
        return QStringLiteral("listening");
    case State::thinking:
        return QStringLiteral("thinking");
    case State::speaking:
        return QStringLiteral("speaking");
    case State::acting:
        return QStringLiteral("acting");
    case State::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new state is left out.
    return QStringLiteral("idle");
}

QColor HUD::paletteColor(State state)
{
    switch (state) {
    case State::idle:
    case State::listening:
        return HUDPalette::blue();
    case State::thinking:
        return HUDPalette::amber();
    case State::speaking:
        return HUDPalette::green();
    case State::acting:
        return HUDPalette::violet();
    case State::error:
        return HUDPalette::red();
    }
    return HUDPalette::blue();
}

HUDMotion HUD::motion(State state)
{
    // The values are positional and must keep to the order of HUDMotion's members.
    switch (state) {
    case State::idle:
        return {0.99, 1.035, 3.4, false, 0, 1.4, false};
    case State::listening:
        return {0.975, 1.06, 1.7, true, 0.55, 1.15, false};
    case State::thinking:
        return {0.985, 1.05, 1.15, true, 0.26, 0.9, true};
    case State::speaking:
        return {0.99, 1.045, 0.95, true, 1.0, 0.62, false};
    case State::acting:
        return {0.98, 1.05, 1.35, true, 0.72, 0.8, false};
    case State::error:
        return {1.0, 1.0, 3.4, false, 0, 1.4, false};
    }
    return {};
}

QRectF HUD::hoverZone(const HUDScreen& screen, bool hovering)
{
    const QRectF frame = screen.frame;
    // On a screen 1920 wide at the origin, the zone runs from x 820 to 1100 and y 0 to 92. While
    // hovering it grows to 806 to 1114 and -14 to 106, so a pointer trembling on the edge does not
    // make the pill flicker.
    QRectF zone(frame.x() + frame.width() / 2 - 140, frame.top(), 280, 92);
    if (hovering)
        zone.adjust(-14, -14, 14, 14);
    return zone;
}

double HUD::coreScale(double level)
{
    // NaN fails every comparison and would otherwise come out as the largest scale. For numbers,
    // 0.5 gives 1.08, anything below 0 gives 1, and 1 or more stays at 1.16.
    if (std::isnan(level))
        return 1;
    return level < 1 ? 1 + 0.16 * std::max(level, 0.0) : 1.16;
}

HUD::HUD()
    : HUD(HUDScreens::desktop(), PointerWatch::desktop())
{
}

HUD::HUD(HUDScreens& screens, PointerWatch& pointer)
    : d(std::make_shared<Private>(screens, pointer))
{
}

HUD::~HUD() = default;

void HUD::show()
{
    d->onMain([](Private& p) {
        NotchHUDView* pill = p.ensureView();
        p.resting = false;
        // Applied without animation, so that the pill fades in already wearing its state's colour
        // and the stored caption.
        p.style(*pill, p.currentState, false);
        pill->setCaption(p.currentCaption);
        pill->refreshLayout(false);
        p.orderFront();
        p.fadeTo(1.0, 0.28);
    });
}

void HUD::hide()
{
    d->onMain([](Private& p) {
        if (!p.view)
            return;
        QPointer<NotchHUDView> pill = p.view;
        // The window is hidden only once the fade has ended. The callback holds a QPointer, since
        // the pill may be gone by then.
        p.fadeTo(0.0, 0.22, [pill] {
            if (pill)
                pill->hide();
        });
    });
}

void HUD::rest()
{
    d->onMain([](Private& p) {
        NotchHUDView* pill = p.ensureView();
        p.resting = true;
        // Resting forgets the last state and caption, so a later show starts idle and empty unless
        // they are set again.
        p.currentState = State::idle;
        p.currentCaption.clear();
        p.style(*pill, State::idle, true);
        pill->setCaption(QString());
        pill->refreshLayout(true);
        p.orderFront();
        // A pointer already in the zone keeps the pill opaque; onHoverLeave dims it later.
        p.fadeTo(p.isHovering ? 1.0 : restingAlpha, 0.3);
    });
}

void HUD::set(State state)
{
    d->onMain([state](Private& p) {
        // Stored before ensureView, which styles a new pill from this field. Setting a state
        // neither shows the window nor fades it.
        p.currentState = state;
        p.style(*p.ensureView(), state, true);
    });
}

void HUD::caption(const QString& text)
{
    d->onMain([text](Private& p) {
        // Kept as well as shown, because show puts it back after a hover has changed the view's
        // text.
        p.currentCaption = text;
        NotchHUDView* pill = p.ensureView();
        pill->setCaption(text);
        pill->refreshLayout(true);
    });
}

void HUD::level(double value)
{
    d->onMain([value](Private& p) {
        // A level does not build a pill; without one it is dropped.
        if (p.view)
            p.view->setCoreScale(coreScale(value));
    });
}

void HUD::setHoldKeys(const QStringList& keycaps)
{
    // A hint already on screen stays until the pointer next enters the zone.
    d->onMain([keycaps](Private& p) { p.hint = hintFor(keycaps); });
}

QString HUD::hoverHint() const
{
    return d->hint;
}

void HUD::renderShot(State state, const QString& caption, const QColor& background, const QString& path)
{
    // The arguments are captured by value, since the work may run after the caller's references
    // have ended. It draws a pill of its own and leaves the live one untouched.
    d->onMain([=](Private&) {
        NotchHUDView pill(caption);
        const double width = pill.pillWidth(caption) + 2 * NotchHUDView::margin;
        pill.setGeometry(0, 0, int(width), int(NotchHUDView::windowHeight));
        pill.currentState = state;
        pill.applyPalette(paletteColor(state), false);
        pill.applyMotion(motion(state));
        pill.setCaption(caption);
        settleFades(pill);

        // Twice the logical size in each direction, matched by the painter's scale, so the drawing
        // code below keeps to logical units.
        QImage image(int(2 * width), int(2 * NotchHUDView::windowHeight), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return;
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.scale(2, 2);
            painter.fillRect(QRectF(0, 0, width, NotchHUDView::windowHeight), background);
            // The camera housing, across the top centre.
            painter.fillRect(QRectF(width / 2 - 92, 0, 184, 32), Qt::black);
            // Only the children are asked for, without the window background, which would cover
            // the fill and the housing.
            pill.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        image.save(path, "PNG");
    });
}

NotchHUDView* HUD::view() const
{
    return d->view;
}

HUD::State HUD::currentState() const
{
    return d->currentState;
}

QString HUD::currentCaption() const
{
    return d->currentCaption;
}

bool HUD::isResting() const
{
    return d->resting;
}

bool HUD::isHovering() const
{
    return d->isHovering;
}

double HUD::alphaTarget() const
{
    return d->alphaGoal;
}
