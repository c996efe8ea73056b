// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUDMotion.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

class HUDScreens;
class NotchHUDView;
class PointerWatch;
struct HUDScreen;

// The classic notch-pill display: one click-through pill at the top centre of the screen that shows the
// assistant's state by its colour and motion, a one-line caption and the microphone's level. At rest it stays
// on screen, dimmed; with the pointer near the top centre it brightens and, when idle, shows how to talk. It
// can also draw a pill into a PNG file, for pictures of the display. Every operation may be called from any
// thread and does its work on the main thread.
//
// The class is also the home of the assistant's visible state, which the whole display shares.
class HUD {
public:
    // What the assistant is doing, as every part of the display shows it.
    enum class State { idle, listening, thinking, speaking, acting, error };

    // The case's name ("idle", "listening", …), as pages of the brain expect it.
    static QString name(State state);

    static constexpr double restingAlpha = 0.82;
    // The pill's colour and motion for a state.
    static QColor paletteColor(State state);
    static HUDMotion motion(State state);
    // Where the pointer counts as near the pill: 280 × 92 at the screen's top centre, 14 points wider on every
    // side while it is near.
    static QRectF hoverZone(const HUDScreen& screen, bool hovering);
    // The orb core's scale for a microphone level.
    static double coreScale(double level);

    HUD();
    HUD(HUDScreens& screens, PointerWatch& pointer);
    ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

    void show();
    void hide();
    // Back to idle with an empty caption, dimmed (full while the pointer is near).
    void rest();
    void set(State state);
    void caption(const QString& text);
    void level(double value);
    // The bound hold-to-talk shortcut's keys, named in the pill's hint while the pointer is near.
    void setHoldKeys(const QStringList& keycaps);
    QString hoverHint() const;
    // Draws a pill of its own in that state and caption over the background, with the camera housing
    // sketched in black, into a PNG file at `path`; this display's window and state are untouched. Fails
    // silently (no file).
    void renderShot(State state, const QString& caption, const QColor& background, const QString& path);

    // What shows (main thread).
    NotchHUDView* view() const;
    State currentState() const;
    QString currentCaption() const;
    bool isResting() const;
    bool isHovering() const;
    double alphaTarget() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};
