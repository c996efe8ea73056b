// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringView>

#include <array>

// The orb's four activity looks ("idle", "listening", "working", "speaking") and how much each shows: the
// current one fades in and the others fade out with a time constant of 0.2 s.
class ActivityFade {
public:
    static constexpr std::array<QStringView, 4> names {u"idle", u"listening", u"working", u"speaking"};

    // An unknown name means "idle".
    void setActivity(const QString& name);
    const QString& activity() const { return current; }
    void step(double dt);
    // Whether every look has come so close to where it is heading that no further step shows.
    bool isSettled() const;
    // 0 for an unknown name.
    double opacity(QStringView name) const;

private:
    QString current = QStringLiteral("idle");
    std::array<double, 4> weights {1, 0, 0, 0};
};
