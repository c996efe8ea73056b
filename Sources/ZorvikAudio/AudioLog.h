// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// Pieces of the voice subsystem's log lines.
namespace AudioLog {

// A number as the log lines show it: the shortest form that reads back exactly, always with a fractional
// part ("0.0", "0.25", "10.0", "44100.0"); exponent form only for very large or very small magnitudes.
QString decimal(double value);
// "true" or "false".
QString flag(bool value);

} // namespace AudioLog
