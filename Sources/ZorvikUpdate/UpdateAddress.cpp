// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/UpdateAddress.h"

#include <QHostAddress>

namespace UpdateAddress {

bool isAllowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    // QHostAddress reads only address literals, so over http a loopback IP passes while the name
    // "localhost" does not.
    return url.scheme() == u"http" && QHostAddress(url.host()).isLoopback();
}

} // namespace UpdateAddress
