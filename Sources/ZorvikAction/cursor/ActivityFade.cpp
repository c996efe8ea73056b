// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/ActivityFade.h"

#include <algorithm>
#include <cmath>

// Cross-fades between looks: setActivity() only picks the target, and repeated step() calls move
// the weights there until isSettled() holds. Every weight moves by the same fraction, so together
// they keep adding up to 1.
void ActivityFade::setActivity(const QString& name)
{
    const bool known = std::find(names.begin(), names.end(), QStringView(name)) != names.end();
    current = known ? name : QStringLiteral("idle");
}

void ActivityFade::step(double dt)
{
    // Written as a negation so that NaN is turned away too.
    if (!(dt > 0))
        return;
    // A step of 0.05 s closes a quarter of the distance; the cap keeps a long frame from
    // overshooting.
    const double k = std::min(dt / 0.2, 1.0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double target = names[i] == current ? 1 : 0;
        weights[i] += k * (target - weights[i]);
    }
}

bool ActivityFade::isSettled() const
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double target = names[i] == current ? 1 : 0;
        if (std::abs(target - weights[i]) > 1.0 / 1024)
            return false;
    }
    return true;
}

double ActivityFade::opacity(QStringView name) const
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? 0 : weights[std::size_t(found - names.begin())];
}
