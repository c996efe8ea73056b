// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <optional>

// The orb's window: an amber disc with a glow and a highlight, a comet tail in flight, a ring (or a text
// caret frame) around a target, and the activity looks (a speaking halo, a listening waveform, a working
// spinner). It draws what `look` says, centred in its square window; the cursor writes the look each frame.
class OrbView final : public QWidget {
public:
    enum class RingStyle { none, point, type };

    struct Look {
        qreal flightScale = 1;
        // Direction of travel in radians (y-down); set only in flight.
        std::optional<double> headingAngle;
        RingStyle ringStyle = RingStyle::none;
        double idleOpacity = 1;
        double listeningOpacity = 0;
        double workingOpacity = 0;
        double speakingOpacity = 0;
        double micLevel = 0;
        // Animation clock, seconds.
        double phase = 0;
        // Flying or pointing.
        bool inTour = false;
    };

    static const QColor amber;
    static const QColor highlight;

    // A window `side` points square around an orb `orbSize` points wide.
    OrbView(qreal orbSize, int side);

    qreal orbSize() const { return diameter; }
    // Written by the cursor; `refresh` then shows it.
    Look look;
    // Repaints when the look differs visibly from what was painted last; a frame that changes nothing on
    // screen costs no repaint.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawOrb(QPainter& painter, QPointF center, double alpha);
    // The disc with its glow, shading and rim at a flight scale, kept once painted.
    const QImage& body(qreal scale);
    void drawTail(QPainter& painter, QPointF center, double heading);
    void drawSpeakingHalo(QPainter& painter, QPointF center);
    void drawWaveform(QPainter& painter, QPointF center);
    void drawSpinner(QPainter& painter, QPointF center);
    void drawTargetRing(QPainter& painter, QPointF center);

    qreal diameter;
    std::optional<Look> painted;
    QHash<int, QImage> bodies;
};
