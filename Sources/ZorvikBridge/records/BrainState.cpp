// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/BrainState.h"

#include "ZorvikBridge/records/JsonRecord.h"

// Reads the launch state, where only the first_run field can fail an object.
std::optional<BrainState> BrainState::read(const QJsonValue& value)
{
    JsonRecord record(value);
    // An empty optional means no usable boolean was given and stays distinct from false: quiet
    // sent as 0 is empty, not false.
    BrainState state {
        .firstRun = record.requiredBool(u"first_run"),
        .assistantName = record.lenientString(u"assistant_name", QStringLiteral("Zorvik")),
        .gestures = record.lenientOptionalBool(u"gestures"),
        .observing = record.lenientOptionalBool(u"observing"),
        .quiet = record.lenientOptionalBool(u"quiet"),
    };
    if (record.failed())
        return std::nullopt;
    return state;
}
