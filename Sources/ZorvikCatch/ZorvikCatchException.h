// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <exception>
#include <functional>

// Runs `block` and turns an exception it raises into a false result instead of letting it end the process.
// Returns true when the block returned normally. When `caught` is given, a raised exception is stored there.
bool ZorvikCatchException(const std::function<void()>& block, std::exception_ptr* caught = nullptr);

// The reason carried by a caught exception, or "unknown" when it carries none.
QString exceptionReason(const std::exception_ptr& caught);
