// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/RealtimeSessionKind.h"

namespace RealtimeSessionKinds {

QString rawValue(RealtimeSessionKind kind)
{
    // The enumerator's trailing underscore, there because explicit is a C++ keyword, stays out of
    // the text.
    return kind == RealtimeSessionKind::handoff ? QStringLiteral("handoff") : QStringLiteral("explicit");
}

std::optional<RealtimeSessionKind> fromRawValue(const QString& raw)
{
    // Matches exactly what rawValue writes, case included, so "Handoff" gives nothing.
    if (raw == QLatin1String("handoff"))
        return RealtimeSessionKind::handoff;
    if (raw == QLatin1String("explicit"))
        return RealtimeSessionKind::explicit_;
    return std::nullopt;
}

} // namespace RealtimeSessionKinds
