// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUD.h"
#include "ZorvikHUD/HUDMotion.h"
#include "ZorvikHUD/HUDScreens.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QPropertyAnimation;
class QVariantAnimation;

// The classic HUD's pill: a small black pill hanging from the top edge of the screen with a glowing orb (a
// breathing core, a glow behind it and a spinner ring around it), four level bars and a one-line caption.
// The view is its own borderless window; the owner drives the look per state. Main thread only.
class NotchHUDView : public QWidget {
    Q_OBJECT

public:
    static constexpr double margin = 12;
    static constexpr double pillHeight = 42;
    static constexpr double windowHeight = 66;
    static constexpr std::array<double, 4> barWeights = {0.55, 0.9, 0.7, 1.0};

    struct Geometry {
        QRectF pill; // in the view
        QPainterPath mask; // in the pill
        QPointF orbCentre; // in the pill
        QRectF spinner; // in the pill
        QList<QPointF> barCentres; // in the pill
        std::optional<QRectF> caption; // in the pill; none while hidden
        std::optional<std::pair<QPointF, QPointF>> glow; // start and end, as fractions of the pill
    };
    static Geometry geometryFor(QSizeF viewSize, bool hasCaption);
    // The pill's width for a caption's measured width (after trimming: nothing for an empty caption).
    static double pillWidthFor(std::optional<double> captionWidth);
    // Where the window goes on a screen for a pill width: centred, the body 3 points above the housing's foot.
    static QRect windowFrame(const HUDScreen& screen, double pillWidth);

    explicit NotchHUDView(
        const QString& caption, HUDScreens& screens = HUDScreens::desktop(), QWidget* parent = nullptr);
    ~NotchHUDView() override;

    void setCaption(const QString& text);
    QString caption() const { return captionText; }
    void refreshLayout(bool animated);
    double pillWidth(const QString& text) const;
    void applyPalette(const QColor& color, bool animated);
    void applyMotion(const HUDMotion& motion);
    void animateBars(bool active, double amplitude, double period);
    void animateSpinner(bool on);
    std::optional<HUDScreen> anchorScreen() const;
    // Scales the orb's core (the microphone's pulse), over 0.09 s.
    void setCoreScale(double scale);

    HUD::State currentState = HUD::State::idle;

    // What shows, for the owner and tests.
    QColor paletteColor() const { return palette; }
    QColor paletteTarget() const { return paletteGoal; }
    HUDMotion motion() const { return currentMotion; }
    double coreScaleTarget() const { return coreGoal; }
    bool spinnerShown() const { return spinnerOn; }
    bool captionShown() const;
    QFont captionFont() const { return captionFace; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restartAnimations();
    double barScale(int index) const;

    HUDScreens& screens;
    QString captionText;
    QFont captionFace;
    QColor palette;
    QColor paletteGoal;
    HUDMotion currentMotion;
    bool spinnerOn = false;
    double spinnerOpacity = 0;
    double spinnerAngle = 0;
    double breath = 1;
    double coreScale = 1;
    double coreGoal = 1;
    std::array<double, 4> barProgress {};
    double barOpacity = 0.4;
    QVariantAnimation* paletteAnimation;
    QVariantAnimation* breathAnimation;
    QVariantAnimation* spinAnimation;
    QVariantAnimation* spinnerFade;
    QVariantAnimation* coreAnimation;
    QVariantAnimation* barsRest;
    std::array<QVariantAnimation*, 4> barAnimations {};
    QPropertyAnimation* frameAnimation;
};
