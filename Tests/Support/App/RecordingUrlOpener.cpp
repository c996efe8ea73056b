#include "Support/App/RecordingUrlOpener.h"

void RecordingUrlOpener::open(const QUrl& url)
{
    opened.append(url);
}
