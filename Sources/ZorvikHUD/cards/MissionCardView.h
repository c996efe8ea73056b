// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentStep.h"
#include "ZorvikHUD/cards/CardView.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

// Models an agent mission as a list of steps that callers address by id: stepStart and stepResult
// each name one step, and done takes the closing outcome with its summary. Each step carries its
// own tick state and pulse flag. layoutFor is static, so the card's rectangles can be worked out
// with no widget in hand.
class HUDLabel;

// An agent mission: the request, one tick per planned step, the step now running, the resolved count and, at
// the end, the outcome. Full width, 86 points tall.
class MissionCardView : public CardView {
    Q_OBJECT

public:
    enum class TickState { waiting, running, succeeded, failed };

    struct Layout {
        QRectF request;
        QList<QRectF> ticks;
        QRectF count;
        QRectF track;
        QRectF now;
    };
    // The size of the count is passed in because it depends on text and font, which a static
    // function cannot read from the card.
    static Layout layoutFor(double width, int steps, QSizeF countSize);
    // "Planning — 3 steps", "Planning — 1 step".
    static QString planningLine(int steps);

    MissionCardView(const QString& request, const QList<AgentStep>& steps, QWidget* parent = nullptr);

    void stepStart(const QString& id);
    void stepResult(const QString& id, bool ok);
    void done(bool ok, const QString& summary);

    double desiredHeight() const override { return 86; }

    QString requestText() const;
    QString nowText() const;
    QColor nowColor() const;
    QString countText() const;
    TickState tickState(int index) const;
    bool tickPulses(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Step {
        QString id;
        QString title;
        TickState state = TickState::waiting;
        bool pulsing = false;
    };

    qsizetype indexOf(const QString& id) const;
    void setCount();
    void updatePulse();

    QList<Step> steps;
    // A set keeps an id once, so inserting the same id again leaves its size unchanged.
    QSet<QString> resolvedIDs;
    HUDLabel* request;
    HUDLabel* now;
    HUDLabel* count;
    QRectF trackRect;
    QList<QRectF> tickRects;
    double pulsePhase = 0;
    class QVariantAnimation* pulse;
};
