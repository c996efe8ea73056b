// SPDX-License-Identifier: Apache-2.0

#include "Support/App/RecordingUrlOpener.h"

void RecordingUrlOpener::open(const QUrl& url)
{
    opened.append(url);
}
