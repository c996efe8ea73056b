// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <optional>

// Coordinates from the brain are written into sentences and log lines as whole numbers truncated toward
// zero. Only finite values within the signed 64-bit range can be written; anything else is refused before
// it reaches an integer conversion.
namespace ScreenPoint {

std::optional<qint64> wholeNumber(double value);
bool isWritable(double x, double y);
// "x<separator>y" with both written as whole numbers; only for writable points.
QString written(double x, double y, const QString& separator);

} // namespace ScreenPoint
