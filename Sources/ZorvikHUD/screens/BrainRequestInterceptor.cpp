// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/BrainRequestInterceptor.h"

#include "ZorvikHUD/screens/NavigationBorder.h"

// Keeps an origin and a credential behind one mutex: configure replaces both together and
// interceptRequest reads both under the same lock, so a request never sees a new origin with an
// old credential.
void BrainRequestInterceptor::configure(const std::optional<QUrl>& brain, const QByteArray& value)
{
    std::lock_guard guard(lock);
    origin = brain;
    authorization = value;
}

void BrainRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    std::lock_guard guard(lock);
    if (!authorization.isEmpty() && NavigationBorder::isBrainOrigin(info.requestUrl(), origin))
        info.setHttpHeader(QByteArrayLiteral("Authorization"), authorization);
}
