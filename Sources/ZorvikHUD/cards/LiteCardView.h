// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/cards/CardView.h"

#include <QString>

class HUDLabel;
class QVariantAnimation;

// One line of agent activity behind a softly pulsing dot; as wide as its text allows (at most 462 points).
class LiteCardView : public CardView {
    Q_OBJECT

public:
    explicit LiteCardView(const QString& text, QWidget* parent = nullptr);

    // The line; hosts replace its text to update the card in place.
    HUDLabel* label() const { return line; }
    void setText(const QString& text);
    QString text() const;

    double desiredHeight() const override { return 34; }
    bool fitsContent() const override { return true; }
    double desiredWidth(double maxWidth) const override;
    static double widthFor(double textWidth, double maxWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HUDLabel* line;
    QVariantAnimation* pulse;
    double pulsePhase = 0;
};
