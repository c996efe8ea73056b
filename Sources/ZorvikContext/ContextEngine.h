// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContext/AppActivations.h"
#include "ZorvikContext/Perceiving.h"
#include "ZorvikContract/ContextSnapshot.h"
#include "ZorvikKit/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// What the user is looking at right now, as a snapshot assembled from a perceiver's reads and kept for a
// while. Perceptions are served one at a time: a caller that arrives during one waits for it and usually
// gets its result from the cache. Callable from any thread; reads block the caller (the perceiver bounds
// its own waits). Only reads: nothing is changed and no permission is asked for.
class ContextEngine {
public:
    // Gets one line per perception; it must not call back into the engine.
    using LogSink = std::function<void(const QString&)>;

    // A snapshot is served from the cache for `staleAfter` seconds (never, when that is not a positive
    // number). `activations`, when given, lets `startObserving` refresh the cache whenever another
    // application becomes active.
    ContextEngine(std::unique_ptr<Perceiving> perceiver, double staleAfter, LogSink log,
        std::shared_ptr<AppActivations> activations = {}, Clock& clock = Clock::system());
    ~ContextEngine();
    ContextEngine(const ContextEngine&) = delete;
    ContextEngine& operator=(const ContextEngine&) = delete;

    // From the cache when it is fresh (and carries the clipboard's text when that is asked for), else a new
    // perception, which then becomes the cache.
    ContextSnapshot getContext(bool includeClipboardText);
    // Always a new perception, which becomes the cache.
    ContextSnapshot refresh(bool includeClipboardText);

    // Each call adds one registration: every activation then refreshes the cache once more, off the main
    // thread. Main thread only, like `stopObserving`, which removes them all. Destroying the engine leaves
    // the registrations in place; they then do nothing.
    void startObserving();
    void stopObserving();

private:
    struct Core;
    std::shared_ptr<Core> core;
    std::shared_ptr<AppActivations> activations;
    std::vector<AppActivations::Registration> observers;
};
