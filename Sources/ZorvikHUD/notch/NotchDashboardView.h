// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUD.h"
#include "ZorvikHUD/design/HUDWave.h"
#include "ZorvikHUD/notch/NotchBrainStatus.h"
#include "ZorvikHUD/notch/NotchDashboardLayout.h"
#include "ZorvikHUD/notch/NotchDisplayGeometry.h"
#include "ZorvikKit/Clock.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class CardView;
class HoverIconButton;
class HUDTween;
class KeycapChipsView;
class NotchAskField;
class QLabel;
class NotchScreenSlot;
class WorkItem;

// The notch dashboard's content: a black, notch-shaped band hanging from the top of the screen with a small
// level meter and the state dot, which grows into a 600-point panel while the pointer rests on it. The open
// panel shows the assistant's name and state, the ask field, the hints or the live caption and three buttons;
// or instead one card (a decision, a receipt, a card view), or a hosted brain screen. Geometry comes from
// NotchDashboardLayout; this view animates between shapes and draws. Driven by the dashboard controller;
// main thread only.
class NotchDashboardView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize viewSize {660, 470};

    explicit NotchDashboardView(
        const NotchDisplayGeometry& display, Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~NotchDashboardView() override;

    // With "open_settings" (settings or close button), "toggle_dock_cursor" or "open_connections".
    std::function<void(const QString& control)> onOpen;
    std::function<void(const QString& question)> onSubmit;
    // A click on the notch row.
    std::function<void()> onTap;
    // The user starts or stops having text in the ask field.
    std::function<void(bool composing)> onComposingChange;
    // The ask field wants the keyboard, and typing is over: the owner moves the keyboard to the panel and back
    // to where it was (the panel never takes it on its own).
    std::function<void()> onClaimKeyboard;
    std::function<void()> onReleaseKeyboard;

    const NotchDisplayGeometry& display() const { return geometry; }
    // The owner relayouts afterwards.
    void setDisplay(const NotchDisplayGeometry& display) { geometry = display; }

    bool isExpanded() const { return expanded; }
    void setExpanded(bool expanded, bool animated);
    // Dropped while collapsed; swapping between no caption and a caption fades the hints and the caption.
    void setCaption(const QString& text);
    const QString& caption() const { return captionText; }
    void setAssistantName(const QString& name);
    const QString& assistantName() const { return name; }
    void setDocked(bool docked);
    bool isDocked() const { return docked; }
    // Shows the watch eye while on.
    void setObserving(bool observing);
    bool isObserving() const { return observing; }
    // At rest the state label says what the brain is ("Offline", "Starting…"); while it is down the dot takes
    // the error colour and the open panel shows the reason where the hints go.
    void setBrain(NotchBrainStatus status, const QString& reason);
    NotchBrainStatus brain() const { return brainStatus; }
    QString brainReason() const;
    // The reason is on show: the panel is open at home with no caption, and the brain is down.
    bool showsReason() const;
    // Puts a question that could not be asked back into the ask field (unless something else is being typed
    // there); it stays there until it is sent or the user clears it, the panel closing or not.
    void keepQuestion(const QString& question);
    // The typed questions waiting to be asked, shown at the end of the ask field.
    void setQueued(const QStringList& questions);
    QString queuedText() const;

    // The card slot holds one body at a time and owns it. A decision outranks the rest: it replaces whatever
    // is shown, and receipts and card views are refused while it is there.
    void setDecisionBody(QWidget* body);
    void setReceiptBody(QWidget* body);
    void setCardBody(CardView* card);
    // After a card view's content changed its height.
    void remeasureCardBody();
    bool decisionPending() const { return decision; }
    bool hasReceipt() const { return receipt; }
    std::optional<qreal> cardBody() const { return cardBodyHeight; }
    NotchScreenSlot* decisionSlot() const { return cardSlot; }
    // The view or card in the card slot, seen through a card holder.
    QWidget* cardOnShow() const;

    // A hosted screen: the owner places the page in the screen slot and sets its content height.
    NotchScreenSlot* screenSlot() const { return pageSlot; }
    std::optional<qreal> hostedContent() const { return hosted; }
    void setHostedContent(std::optional<qreal> height) { hosted = height; }

    // Recomputes the shape and everything in it, animating the shape and the fades when asked.
    void relayout(bool animated);
    // Shows the bound hold-to-talk shortcut's keys in the keycaps.
    void setHoldKeys(const QStringList& keycaps);

    // State and meter.
    void apply(HUD::State state);
    HUD::State state() const { return shownState; }
    void setMicTarget(double level) { target = level; }
    double micTarget() const { return target; }
    double mic() const { return eased; }
    // Runs the meter for at least `seconds` (only while the view is on screen).
    void wake(double seconds);
    void haltTimers();
    bool isDriving() const { return driving; }
    // The heights last laid out (where a resting meter is heading).
    const std::array<double, HUDWave::barCount>& meterHeights() const { return heightsTo; }
    void layoutMeter(const std::array<double, HUDWave::barCount>& heights, bool animated);

    // What shows, for the owner and tests.
    QRectF interactiveRect() const { return targetShape.rect; }
    const NotchDashboardLayout::Shape& shape() const { return targetShape; }
    NotchDashboardLayout::Shape shapeOnScreen() const;
    const NotchDashboardLayout::Content& contentLayout() const { return layout; }
    NotchDashboardLayout::Visibility visibility() const;
    QString stateText() const;
    QColor accentTarget() const;
    QString placeholder() const;
    bool isComposing() const { return composing; }
    bool isEditingAsk() const { return editingAsk; }
    NotchAskField* askField() const { return ask; }
    HoverIconButton* settingsButton() const { return cog; }
    HoverIconButton* dockButton() const { return dock; }
    HoverIconButton* connectionsButton() const { return connections; }
    HoverIconButton* closeButton() const { return closer; }
    KeycapChipsView* keycaps() const { return chips; }

    static QString observingTooltip();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void layoutContent();
    void fadeContent(bool animated, double seconds, const QEasingCurve& curve);
    void setSubview(QWidget* view, bool visible, bool animated, double seconds);
    void placeCard(QWidget* body, qreal desiredHeight);
    void dismissCard();

    QColor accentFor(HUD::State state) const;
    void refreshAccessibleName();
    void placeQueued();
    void applyAskFocusLook(bool focused);
    void applyAskPlaceholder();
    void commitAsk();
    void endComposing();
    void releaseKeyboard();
    void refreshComposing();

    const QImage& shadowImage(const NotchDashboardLayout::Shape& now, const QPainterPath& path) const;
    // What a meter frame repaints: the bars at their tallest, with room for their soft edges.
    QRect meterArea() const;
    void startDriving();
    void stopDriving();
    void tick();

    Clock& clock;
    NotchDisplayGeometry geometry;
    bool expanded = false;
    bool decision = false;
    bool receipt = false;
    std::optional<qreal> cardBodyHeight;
    std::optional<qreal> hosted;
    QString name = QStringLiteral("Zorvik");
    QString captionText;
    bool docked = false;
    bool observing = false;
    NotchBrainStatus brainStatus = NotchBrainStatus::ready;
    QString reason;
    // The text in the ask field that was put back there, kept when the panel closes.
    std::optional<QString> kept;
    QStringList queued;
    bool composing = false;
    bool editingAsk = false;
    std::optional<QPointF> pressOrigin;

    NotchDashboardLayout::Shape targetShape;
    NotchDashboardLayout::Shape shapeFrom;
    NotchDashboardLayout::Content layout;
    QVariantAnimation shapeMotion;

    // Fading parts of the drawing, 0…1.
    std::unique_ptr<HUDTween> labelsOpacity;
    std::unique_ptr<HUDTween> hintsOpacity;
    std::unique_ptr<HUDTween> captionOpacity;
    std::unique_ptr<HUDTween> meterOpacity;
    std::unique_ptr<HUDTween> accent;

    NotchAskField* ask = nullptr;
    KeycapChipsView* chips = nullptr;
    HoverIconButton* cog = nullptr;
    HoverIconButton* dock = nullptr;
    HoverIconButton* connections = nullptr;
    HoverIconButton* closer = nullptr;
    QLabel* reasonLabel = nullptr;
    QLabel* queuedLabel = nullptr;
    NotchScreenSlot* cardSlot = nullptr;
    NotchScreenSlot* pageSlot = nullptr;

    // The drop shadow of the shape last drawn; shapes change only while the panel grows or shrinks.
    mutable QImage shadowCache;
    mutable std::optional<std::pair<NotchDashboardLayout::Shape, QSize>> shadowKey;

    // The meter.
    HUD::State shownState = HUD::State::idle;
    Clock::TimePoint t0;
    double eased = 0;
    double target = 0;
    std::array<double, HUDWave::barCount> heights;
    std::array<double, HUDWave::barCount> heightsFrom;
    std::array<double, HUDWave::barCount> heightsTo;
    QVariantAnimation meterRest;
    bool driving = false;
    std::shared_ptr<WorkItem> driver;
    std::shared_ptr<WorkItem> settleTimer;
};
