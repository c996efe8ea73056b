// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentStep.h"
#include "ZorvikHUD/cards/ActionCardSpec.h"
#include "ZorvikKit/Clock.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ActionCardView;
class CardView;
class ConnectCardView;
class LiteCardView;
class MissionCardView;
class WorkItem;

// The panel's stack of cards, top to bottom: an agent mission, an action card, the activity line and a
// connection request. It decides which cards stand together, retires them on timers, lays them out and
// reports every change of its height. Main thread only.
class CardSlotView : public QWidget {
    Q_OBJECT

public:
    static constexpr double topMargin = 4;
    static constexpr double bottomMargin = 12;
    static constexpr double gap = 8;
    static constexpr double sideMargin = 12;

    struct Measure {
        double height;
        bool fitsContent;
        double width; // the card's desired width within the slot's width less the side margins
    };
    static double heightFor(const QList<double>& cardHeights);
    static QList<QRectF> frames(double slotWidth, const QList<Measure>& cards);

    explicit CardSlotView(Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~CardSlotView() override;

    // Called after every change of the stack.
    std::function<void()> onHeightChange;
    // Handed to new action cards as their decision; unset, action cards show the spoken-answer hint.
    std::function<void(const QString& cardID, bool confirm)> onCardDecision;

    double desiredHeight() const;
    bool holdsCard() const;

    void showMission(const QString& request, const QList<AgentStep>& steps);
    void missionDone(bool ok, const QString& summary);
    void showAction(const ActionCardSpec& spec);
    // One card list of the brain's: the action card it leaves on show is shown, once; the card on show goes when
    // the list no longer holds it or holds it as cleared; a finished card that has had its time is not shown
    // again while it stays listed.
    void showCards(const QList<ActionCardSpec>& cards);
    void showConnect(const QString& app, const QString& url);
    void showLite(const QString& text);
    void clearLite();

    MissionCardView* mission() const;
    ActionCardView* action() const;
    LiteCardView* lite() const;
    ConnectCardView* connect() const;

    void layoutCards();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<CardView*> stack() const;
    void changed();
    void clearAction();
    void removeMission();
    void removeConnect();
    static void retire(QWidget* card);

    Clock& clock;
    QPointer<MissionCardView> missionCard;
    QPointer<ActionCardView> actionCard;
    QPointer<LiteCardView> liteCard;
    QPointer<ConnectCardView> connectCard;
    std::shared_ptr<WorkItem> liteFadeTimer;
    std::shared_ptr<WorkItem> missionHoldTimer;
    std::shared_ptr<WorkItem> actionHoldTimer;
    // The last finished card retired by its hold timer.
    std::optional<ActionCardSpec> retiredAction;
};
