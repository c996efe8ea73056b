// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/cards/ActionCardSpec.h"
#include "ZorvikHUD/cards/CardView.h"
#include "ZorvikHUD/cards/GlassPanelView.h"
#include "ZorvikHUD/design/PressableWidget.h"

#include <QList>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

class HoverIconButton;
class HUDLabel;
class PrimaryPillView;

// One action card drawn as a glass card, in one of three forms decided afresh at every `apply`:
//  - pill: a terminal card (or a pending one when the host collapses pending cards): icon, status line, an
//    optional detail line and "↗" when it links to a web page;
//  - proposal: a proposed card: tinted header with icon, title and "✕", one band per field, and a footer with
//    the status line and "Yes" (or the hint "say “yes”" when no decision handler was installed);
//  - expanded: a pending card: icon and title, one compact row per field, an optional link button.
// The decision buttons are built during `apply` only when `onDecision` is set at that moment; hosts install it
// and apply the card's own spec again. Main thread only.
class ActionCardView : public CardView, public PressableWidget {
    Q_OBJECT

public:
    enum class Form { pill, proposal, expanded };

    // Geometry of the three forms, as pure functions of what they hold.
    struct PillLayout {
        QRectF icon;
        QRectF status;
        std::optional<QRectF> arrow;
        std::optional<QRectF> detail;
    };
    struct ProposalLayout {
        QRectF header;
        QRectF icon;
        std::optional<QRectF> dismiss;
        QRectF title;
        QList<QRectF> rules;
        QList<QRectF> bands;
        QRectF status;
        std::optional<QRectF> confirm;
        std::optional<QRectF> hint;
    };
    struct ExpandedLayout {
        QRectF icon;
        QRectF title;
        QList<QRectF> rows;
        std::optional<QRectF> link;
    };

    static Form formFor(ActionCardState state, bool collapsesPending);
    // The width a proposal band's text wraps at.
    static double bandTextWidth(double width, bool hasLabel);
    // A band's height from its measured text height; nothing for a chips band or one too narrow to measure.
    static double bandHeight(std::optional<double> measuredTextHeight);
    static double proposedHeight(const QList<double>& bandHeights);
    static double expandedHeight(int rows, bool hasLink);
    static double pillHeight(bool showsDetail);
    static double pillWidth(
        double statusWidth, std::optional<double> detailWidth, std::optional<double> arrowWidth, double maxWidth);
    // The width to measure at: the view's own, else its host's less the slot margins, else 477.
    static double layoutWidth(double ownWidth, std::optional<double> hostWidth);
    static PillLayout pillLayout(
        QSizeF size, QSizeF statusSize, std::optional<QSizeF> arrowSize, std::optional<QSizeF> detailSize);
    static ProposalLayout proposalLayout(double width, const QList<double>& bandHeights, bool hasDismiss,
        QSizeF statusSize, std::optional<double> confirmTitleWidth, std::optional<QSizeF> hintSize);
    static ExpandedLayout expandedLayout(double width, int rows, std::optional<double> linkTitleWidth);

    // The tint of every card's glass (also the connect card's): the card surface at 62 %.
    static const QColor& glassTint();

    ActionCardView(
        const ActionCardSpec& spec, bool collapsesPending, GlassPanelView::Ground ground, QWidget* parent = nullptr);
    ~ActionCardView() override;

    const ActionCardSpec& spec() const { return card; }
    void setOnDecision(std::function<void(bool)> handler) { onDecision = std::move(handler); }
    bool hasOnDecision() const { return bool(onDecision); }
    // Shows a newer version of the card in place, re-deciding its form.
    void apply(const ActionCardSpec& spec);

    double desiredHeight() const override;
    bool fitsContent() const override;
    double desiredWidth(double maxWidth) const override;

    Form form() const;
    bool collapsesPending() const { return collapsing; }
    GlassPanelView* glassPanel() const { return glass; }
    // What shows, for hosts and tests.
    QString statusText() const;
    QColor statusColor() const;
    bool showsDetail() const;
    bool showsArrow() const;
    bool showsHint() const;
    bool isLink() const;
    PrimaryPillView* confirmButton() const;
    HoverIconButton* dismissButton() const;
    PrimaryPillView* linkButton() const;
    int fieldRowCount() const { return int(fieldViews.size()); }
    int bandCount() const { return int(bands.size()); }
    QWidget* band(int index) const;
    QWidget* fieldRow(int index) const;

    QAccessible::Role accessibleRole() const override;
    bool accessibilityPerformPress() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Chrome;

    void buildProposal();
    void clearContent();
    void layoutContent();
    QList<double> measuredBandHeights(double width) const;
    bool drawsPill() const;
    void openLink(const QString& url);
    QString accessibilityLabel() const;

    ActionCardSpec card;
    bool collapsing;
    GlassPanelView* glass;
    std::function<void(bool)> onDecision;
    QWidget* iconView;
    HUDLabel* titleLabel;
    HUDLabel* pillLabel;
    HUDLabel* detailLabel;
    HUDLabel* arrow;
    HUDLabel* hintLabel;
    Chrome* chrome;
    QList<QWidget*> fieldViews;
    QPointer<PrimaryPillView> primary;
    QList<QWidget*> bands;
    // Band heights measured for one width, until the next apply.
    mutable std::optional<std::pair<double, QList<double>>> measuredBands;
    QPointer<PrimaryPillView> confirm;
    QPointer<HoverIconButton> dismissControl;
};
