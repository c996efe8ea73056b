// SPDX-License-Identifier: Apache-2.0
#pragma once

class QWebEngineProfile;

// The web engine profile that every page showing the brain is made in. It is made with the first page and deleted
// once the last page is gone, together with what it keeps for its pages (their cache, cookies and storage), and
// the memory the engine freed goes back to the system. The engine itself stays loaded: it cannot be started twice
// in one process. Main thread only.
class BrainProfile {
public:
    // The profile, made when there is none; the caller's page counts until it calls `release`.
    static QWebEngineProfile* acquire();
    // A page made in the profile is gone (or going: the profile waits for the event loop's next turn).
    static void release();
    // The profile while there is one.
    static QWebEngineProfile* current();
    // Pages made in the profile that are not gone.
    static int pages();
};
