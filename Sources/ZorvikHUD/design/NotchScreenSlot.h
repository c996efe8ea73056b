// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

// Holds one view inside a heads-up panel (a hosted brain page or a card body), clipped to a shape with square
// top corners, so it joins the panel's row above without a seam, and rounded bottom corners. The slot owns
// what it holds: content it replaces or dismisses is deleted (deferred, so a view may dismiss its own slot).
class NotchScreenSlot : public QWidget {
    Q_OBJECT

public:
    explicit NotchScreenSlot(QWidget* parent = nullptr);
    ~NotchScreenSlot() override;

    QWidget* content() const { return held; }
    // The height the slot's owner should give it while it holds content.
    qreal desiredHeight() const { return desired; }
    void setDesiredHeight(qreal height) { desired = height; }
    // Radius of the bottom corners; 35 unless the owner says otherwise.
    qreal cornerRadius() const { return radius; }
    void setCornerRadius(qreal value);

    // Puts `view` into the slot in place of what it held, filling the slot.
    void place(QWidget* view, qreal desiredHeight);
    // Empties the slot; its desired height becomes 0.
    void dismiss();

    // The clip of a slot of that size: square top corners, bottom corners rounded by the radius, or by half
    // the width or height when the slot is smaller than twice the radius.
    static QPainterPath clipPath(QSizeF size, qreal cornerRadius);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyClip();
    void release(QWidget* view);

    QPointer<QWidget> held;
    qreal desired = 0;
    qreal radius = 35;
};
