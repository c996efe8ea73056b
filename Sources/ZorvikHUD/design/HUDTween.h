// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariant>
#include <QVariantAnimation>

#include <functional>

// One animated value of a view (a colour, a scale, an angle): `to` moves it from wherever it is now, so a new
// move that interrupts a running one starts from the value on screen. Every change is handed to `apply`.
class HUDTween : public QObject {
    Q_OBJECT

public:
    HUDTween(QVariant initial, std::function<void(const QVariant&)> apply, QObject* parent);

    // Animates to `target` over `seconds` along `curve`; zero seconds sets it at once.
    void to(const QVariant& target, double seconds, const QEasingCurve& curve);
    // Sets the value at once, stopping any move.
    void set(const QVariant& value);

    QVariant value() const { return current; }
    // Where the value is heading (the value itself when it is not moving).
    QVariant target() const { return goal; }
    bool isRunning() const;

private:
    void assign(const QVariant& value);

    QVariantAnimation animation;
    std::function<void(const QVariant&)> apply;
    QVariant current;
    QVariant goal;
};
