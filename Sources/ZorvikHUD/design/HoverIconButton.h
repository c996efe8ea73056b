// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/design/HUDTween.h"
#include "ZorvikHUD/design/PressableWidget.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The display's small borderless button: one glyph centred in a rounded square, with a hover highlight, an
// optional quarter-ish turn of the glyph on hover, a press-down scale, a pointing hand and an "on" look for
// toggles. Without `onPress` it ignores the pointer entirely and passes clicks on.
class HoverIconButton : public QWidget, public PressableWidget {
    Q_OBJECT

public:
    static constexpr double hoverTurnDegrees = 35;
    static constexpr double pressedScale = 0.97;

    HoverIconButton(const QString& glyph, const QFont& font, bool rotatesOnHover, const QString& spokenLabel,
        QWidget* parent = nullptr);

    void setOnPress(std::function<void()> action);
    bool hasOnPress() const { return bool(onPress); }
    void setOn(bool on);
    bool isOn() const { return on; }
    double desiredWidth() const { return width; }
    // Whether a click on an inactive window acts at once. X11 delivers such clicks anyway; kept for owners
    // that set it.
    bool takesFirstClick = false;

    QString glyph() const { return glyphText; }
    QColor glyphColor() const { return glyphPaint; }
    // The look now on screen, and where each animated part is heading.
    QColor background() const { return backgroundTween.value().value<QColor>(); }
    QColor backgroundTarget() const { return backgroundTween.target().value<QColor>(); }
    double borderWidthTarget() const { return borderTween.target().toDouble(); }
    double turnTarget() const { return turnTween.target().toDouble(); }
    double scaleTarget() const { return scaleTween.target().toDouble(); }
    bool isHovered() const { return hovered; }

    bool accessibilityPerformPress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyRestingLook();
    void hoverTransition(const QColor& background, double border, std::optional<double> turn);
    void setPressed(bool pressed);

    std::function<void()> onPress;
    bool on = false;
    bool hovered = false;
    double width;
    QString glyphText;
    QFont glyphFont;
    bool rotatesOnHover;
    QColor glyphPaint;
    HUDTween backgroundTween;
    HUDTween borderTween;
    HUDTween turnTween;
    HUDTween scaleTween;
};
