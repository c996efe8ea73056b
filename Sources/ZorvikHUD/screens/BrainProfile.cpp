// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/BrainProfile.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QPointer<QWebEngineProfile> profile;
int pageCount = 0;

} // namespace

QWebEngineProfile* BrainProfile::acquire()
{
    // Off the record, as the engine's default profile is: nothing of the brain's pages is kept on disk.
    if (!profile)
        profile = new QWebEngineProfile;
    ++pageCount;
    return profile;
}

void BrainProfile::release()
{
    if (pageCount > 0)
        --pageCount;
    if (pageCount > 0 || !profile)
        return;
    // The last page is being destroyed and the engine's half of it is not gone yet; a page made meanwhile keeps
    // the profile.
    QTimer::singleShot(0, profile, [] {
        if (pageCount > 0)
            return;
        delete profile.data();
#ifdef __GLIBC__
        // The C library keeps what the engine freed for later allocations; most of it will not be asked for again
        // until a page opens, so it goes back to the system now.
        malloc_trim(0);
#endif
    });
}

QWebEngineProfile* BrainProfile::current()
{
    return profile;
}

int BrainProfile::pages()
{
    return pageCount;
}
