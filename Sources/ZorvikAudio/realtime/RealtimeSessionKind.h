// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <optional>

// Why a realtime session exists: handed off after a classic turn, or opened on the user's request.
enum class RealtimeSessionKind { handoff, explicit_ };

namespace RealtimeSessionKinds {

// "handoff" or "explicit".
QString rawValue(RealtimeSessionKind kind);
std::optional<RealtimeSessionKind> fromRawValue(const QString& raw);

} // namespace RealtimeSessionKinds
