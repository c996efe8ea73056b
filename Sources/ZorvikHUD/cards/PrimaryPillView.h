// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/design/HUDTween.h"
#include "ZorvikHUD/design/PressableWidget.h"

#include <QString>
#include <QWidget>

#include <functional>

class QGraphicsDropShadowEffect;

// The accent-coloured pill button of the cards. Under the pointer it lifts, glows and slowly breathes its
// glow; a click presses it in. Without `onPress` it is inert and passes clicks on.
class PrimaryPillView : public QWidget, public PressableWidget {
    Q_OBJECT

public:
    explicit PrimaryPillView(const QString& title, QWidget* parent = nullptr);

    void setOnPress(std::function<void()> action);
    bool hasOnPress() const { return bool(onPress); }
    QString title() const { return caption; }
    // The caption's natural width; hosts size the pill from it (caption + 30 by 32).
    double titleWidth() const;
    bool isHovered() const { return hovered; }
    double scaleTarget() const { return scaleTween.target().toDouble(); }
    double glowOpacityTarget() const { return glowOpacityTween.target().toDouble(); }
    bool isBreathing() const { return breathing; }

    bool accessibilityPerformPress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyScale(double scale, double seconds, bool easeOut);
    void glowTo(double opacity, double radius, double seconds);
    void applyGlow();
    void startBreath();
    void stopBreath();

    std::function<void()> onPress;
    QString caption;
    bool hovered = false;
    bool breathing = false;
    QGraphicsDropShadowEffect* glow;
    HUDTween scaleTween;
    HUDTween glowOpacityTween;
    HUDTween glowRadiusTween;
    QVariantAnimation breath;
};
