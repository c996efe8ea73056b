// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// Where a turn sent to the brain came from: the user's own words, or a question the realtime voice session
// hands over (whose answer goes back to that session as text).
namespace TurnOrigin {

inline const QString user = QStringLiteral("user");
inline const QString relay = QStringLiteral("relay");

} // namespace TurnOrigin
