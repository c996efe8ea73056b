// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// The rounded, bordered, translucent background of a card. Everything the card shows goes into `content()`,
// which is always the panel's size. The panel itself takes no clicks: a click on an empty part of a card
// reaches the card behind it, and only the controls inside the content receive clicks directly.
//
// The desktop offers no glass material, so the backdrop is always a painted translucent surface (real
// translucency needs a compositor); `usesLiquidGlass()` is therefore always false.
class GlassPanelView : public QWidget {
    Q_OBJECT

public:
    // Which backdrop a host allows: the system's glass view where there is one, or always the material.
    enum class Ground { liquidGlass, material };

    // The container of a card's content (also the scrolling document of long proposal rows).
    class FlippedContentView : public QWidget {
    public:
        explicit FlippedContentView(QWidget* parent = nullptr);
    };

    // HALVO_LIQUID_GLASS exactly "1" allows the glass ground; unset, empty or anything else gives the material.
    static Ground groundFromEnvironment();

    GlassPanelView(double cornerRadius, std::optional<QColor> tint, Ground ground, QWidget* parent = nullptr);

    FlippedContentView* content() const { return contentView; }
    bool usesLiquidGlass() const { return false; }
    Ground ground() const { return groundAsked; }
    bool hasTint() const { return tint.has_value(); }

    void setCornerRadius(double radius);
    double cornerRadius() const { return radius; }
    void setBorder(const QColor& color, double width);
    QColor borderColor() const { return border; }
    double borderWidth() const { return borderThickness; }

    // The material under the tint: a dark, mostly opaque surface.
    static const QColor& backdropColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FlippedContentView* contentView;
    std::optional<QColor> tint;
    Ground groundAsked;
    double radius;
    QColor border;
    double borderThickness = 1;
};
