// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/ScreenPoint.h"

#include <cmath>

namespace ScreenPoint {

std::optional<qint64> wholeNumber(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // -2^63 is exactly representable; +2^63 is the first value that no longer fits.
    constexpr double limit = 9223372036854775808.0;
    if (whole < -limit || whole >= limit)
        return std::nullopt;
    return qint64(whole);
}

bool isWritable(double x, double y)
{
    return wholeNumber(x) && wholeNumber(y);
}

QString written(double x, double y, const QString& separator)
{
    return QString::number(wholeNumber(x).value_or(0)) + separator + QString::number(wholeNumber(y).value_or(0));
}

} // namespace ScreenPoint
