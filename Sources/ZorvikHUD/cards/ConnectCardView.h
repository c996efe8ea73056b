// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/cards/CardView.h"
#include "ZorvikKit/Clock.h"

#include <QString>

#include <functional>

class GlassPanelView;
class HUDLabel;
class PrimaryPillView;
class QWidget;

// Asks the user to approve access to an outside application: the approval page opens in the browser (https
// only), the card then says what to do next and asks its host to remove it 6 s later.
class ConnectCardView : public CardView {
    Q_OBJECT

public:
    static constexpr double dismissDelaySeconds = 6;

    ConnectCardView(const QString& app, const QString& url, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    std::function<void()> onDismiss;
    std::function<void()> onHeightChange;

    double desiredHeight() const override;
    // The request sentence's height at a card width: its wrapped height, at least one line and at most three.
    double bandTextHeight(double width) const;
    static double bandTextHeightFor(std::optional<double> measured, double lineHeight, double textWidth);

    bool isOpened() const { return opened; }
    QString sentence() const;
    QString title() const;
    PrimaryPillView* approvalButton() const { return pill; }
    QString url() const { return address; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void openApproval();
    void layoutContent();

    Clock& clock;
    GlassPanelView* glass;
    QWidget* iconView;
    HUDLabel* titleLabel;
    HUDLabel* label;
    PrimaryPillView* pill;
    QWidget* headerRule;
    QWidget* footerRule;
    QString address;
    bool opened = false;
};
