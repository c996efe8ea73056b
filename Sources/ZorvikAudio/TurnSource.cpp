// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/TurnSource.h"

namespace TurnSources {

// Converts turn sources to text and back; the switch holds the only table of names, and the
// reverse lookup compares against it.
QString rawValue(TurnSource source)
{
    switch (source) {
    case TurnSource::holdKey:
        return QStringLiteral("holdKey");
    case TurnSource::wakeWord:
        return QStringLiteral("wakeWord");
    case TurnSource::tap:
        return QStringLiteral("tap");
    case TurnSource::typed:
        return QStringLiteral("typed");
    }
    Q_UNREACHABLE();
}

std::optional<TurnSource> fromRawValue(const QString& raw)
{
    // A source left out of allCases would never be found here.
    for (TurnSource source : allCases) {
        if (rawValue(source) == raw)
            return source;
    }
    return std::nullopt;
}

} // namespace TurnSources
