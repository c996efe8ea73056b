// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentStep.h"
#include "ZorvikHUD/HUD.h"
#include "ZorvikHUD/cards/ActionCardSpec.h"
#include "ZorvikHUD/design/HUDTween.h"
#include "ZorvikKit/Clock.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class CardSlotView;
class NotchScreenSlot;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class SlimRowView;
class WorkItem;

// The single view of the native panel: one black shape hanging from the top edge of the screen that grows
// through four stages: the dock row alone (bar), with the control row (slim, while hovered), with the card
// stack between them (cards), and with a hosted page below the control row (screen). The dock row shows the
// state dot and word, the live caption, the docked-cursor pin, the observing eye and a seven-bar level meter
// driven 60 times a second while anything moves. Main thread only.
class NativeHUDView : public QWidget {
    Q_OBJECT

public:
    enum class Stage { bar, slim, cards, screen };

    struct Layout {
        double notchW = 200;
        double dockH = 37;
        double barW = 440;
        double slimH = 44;

        friend bool operator==(const Layout&, const Layout&) = default;
    };

    struct DockRow {
        QRectF dot;
        QRectF stateLabel;
        QRectF heardLabel;
        QRectF pinGlyph;
        std::array<QRectF, 7> bars;
        QRectF observeEye;
        QRectF eyeTip;
    };

    // The pure decisions of the view.
    static Stage desiredStage(bool hostsPage, bool holdsCard, bool hovering);
    static QSizeF stageSize(Stage stage, double width, const Layout& layout, double cardsHeight, double screenHeight);
    static double cornerRadius(Stage stage, double height);
    static QPainterPath stagePath(double width, QSizeF stage, double radius);
    static DockRow dockRow(double width, const Layout& layout, double stateTextWidth, double heardTextWidth,
        const std::array<double, 7>& barHeights);
    static QString eyeTooltip();
    // What a frame of the meter repaints: the seven bars, and the dot with its widest glow.
    static QRect meterArea(double width, const Layout& layout);
    static QRect dotArea(double width, const Layout& layout);

    explicit NativeHUDView(Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~NativeHUDView() override;

    std::function<void()> onTap;
    std::function<void(const QString&)> onSubmit;
    std::function<void(const QString&)> onOpen;
    std::function<void(QSizeF)> onStageSize;
    // The latest microphone level; the meter eases toward it (clamped to 0…1 when read).
    double micTarget = 0;

    void setHovering(bool on);
    void refreshStage(bool animated);
    void apply(HUD::State state);
    void startDriving();
    void stopDriving();

    void setCaption(const QString& text);
    void setDocked(bool on);
    void setObserving(bool on);
    void setAssistantName(const QString& name);
    void setLayout(const Layout& layout);
    void showLite(const QString& text);
    void showMission(const QString& request, const QList<AgentStep>& steps);
    void stepStart(const QString& id);
    void stepResult(const QString& id, bool ok);
    void missionDone(bool ok, const QString& summary);
    void showConnect(const QString& app, const QString& url);
    void showAction(const ActionCardSpec& spec);
    void showCards(const QList<ActionCardSpec>& cards);
    void showScreen(QWidget* content, double height);
    void dismissScreen();
    void setScreenHeight(double height);

    // What shows, for the controller and tests.
    Stage stage() const { return currentStage; }
    HUD::State state() const { return currentState; }
    const Layout& layoutMetrics() const { return metrics; }
    bool isHovering() const { return hovering; }
    bool isDriving() const;
    bool isDocked() const { return docked; }
    bool isObserving() const { return observing; }
    bool isPulsing() const;
    QString stateText() const;
    QString caption() const { return heard; }
    QColor accent() const;
    std::array<double, 7> barHeights() const { return bars; }
    double easedMic() const { return mic; }
    QSizeF shapeSize() const;
    QSizeF shapeTarget() const { return targetShape.size; }
    double shadowOpacityTarget() const { return targetShape.shadowOpacity; }
    SlimRowView* controlRow() const { return slimRow; }
    CardSlotView* cards() const { return cardSlot; }
    NotchScreenSlot* screenSlot() const { return screenHolder; }
    // Whether the child is wanted (shown or fading in) in the current stage.
    bool childShown(const QWidget* child) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Shape {
        QSizeF size;
        double radius = 15;
        double shadowRadius = 0;
        double shadowOpacity = 0;
        double shadowOffset = 0;
    };
    struct Child {
        QWidget* view;
        QGraphicsOpacityEffect* fade; // none for a child that draws itself in the window system (web pages)
        std::unique_ptr<QVariantAnimation> slide;
        std::unique_ptr<QVariantAnimation> alpha;
        bool wanted = false;
    };

    Shape shapeFor(Stage stage) const;
    Shape interpolated(double progress) const;
    void applyStagePath(bool animated);
    void syncSubviews(bool animated);
    void placeChildren();
    QRectF childFrame(const QWidget* child) const;
    QRectF bodyFrame() const;
    double cardsHeight() const;
    double screenHeight() const;
    void tick();
    void armSettle(double seconds);
    void settle();
    Child* childOf(const QWidget* view);
    const Child* childOf(const QWidget* view) const;

    Clock& clock;
    Layout metrics;
    Stage currentStage = Stage::bar;
    bool hovering = false;
    HUD::State currentState = HUD::State::idle;
    QString heard;
    bool observing = false;
    bool docked = false;
    std::array<double, 7> bars;
    double mic = 0;
    Clock::TimePoint t0;
    std::shared_ptr<WorkItem> driver;
    std::shared_ptr<std::function<void()>> meterFrame;
    std::shared_ptr<WorkItem> hoverOffTimer;
    std::shared_ptr<WorkItem> settleTimer;
    HUDTween accentTween;
    QVariantAnimation* pulse;
    double pulsePhase = 0;
    QVariantAnimation* reshape;
    Shape fromShape;
    Shape targetShape;
    Shape shownShape;
    SlimRowView* slimRow;
    CardSlotView* cardSlot;
    NotchScreenSlot* screenHolder;
    std::array<Child, 3> children;
    QImage eyeImage;
};
