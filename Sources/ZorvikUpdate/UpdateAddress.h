// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QUrl>

// Which addresses update checks may read from or send the user to: https ones, and plain http only on
// this computer's loopback interface (where tests serve their feeds).
namespace UpdateAddress {

bool isAllowed(const QUrl& url);

} // namespace UpdateAddress
