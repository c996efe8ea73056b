// SPDX-License-Identifier: Apache-2.0

#include "ZorvikCatch/ZorvikCatchException.h"

#include <stdexcept>

// Stops exceptions of any type at a call boundary and turns a stored one into text by rethrowing
// it.
bool ZorvikCatchException(const std::function<void()>& block, std::exception_ptr* caught)
{
    try {
        block();
        return true;
    } catch (...) {
        if (caught)
            *caught = std::current_exception();
        return false;
    }
}

QString exceptionReason(const std::exception_ptr& caught)
{
    // Rethrowing a null pointer is undefined behaviour, so it is answered first.
    if (!caught)
        return QStringLiteral("unknown");
    try {
        // The contents are reachable only by rethrowing; a thrown int, say, ends in the catch-all
        // below.
        std::rethrow_exception(caught);
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        return reason.isEmpty() ? QStringLiteral("unknown") : reason;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}
