// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/HUDChoice.h"

#include "ZorvikKit/Text.h"

namespace {

// Reads both display switches through one helper. An unset variable counts as on, since just the
// four listed words switch off: " Off " becomes "off" and gives false, while "disabled" gives
// true.
bool switchedOn(const QProcessEnvironment& env, const QString& name)
{
    const QString value = Text::lowercased(Text::trimmed(env.value(name)));
    return value != u"0" && value != u"off" && value != u"no" && value != u"false";
}

} // namespace

bool HUDChoice::isNative(const QProcessEnvironment& env)
{
    return switchedOn(env, QStringLiteral("HALVO_NATIVE_HUD"));
}

bool HUDChoice::wantsNotchDashboard(const QProcessEnvironment& env)
{
    return switchedOn(env, QStringLiteral("HALVO_NOTCH_DASHBOARD"));
}
