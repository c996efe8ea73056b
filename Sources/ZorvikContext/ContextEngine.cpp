// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContext/ContextEngine.h"

#include "ZorvikKit/Log.h"

#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <optional>

struct ContextEngine::Core {
    Core(std::unique_ptr<Perceiving> perceiver, double staleAfter, LogSink log, Clock& clock)
        : perceiver(std::move(perceiver))
        , staleAfter(staleAfter)
        , log(std::move(log))
        , clock(clock)
    {
    }

    ContextSnapshot get(bool includeClipboardText, bool always);
    ContextSnapshot perceive(bool includeClipboardText);
    bool isFresh(Clock::TimePoint now) const;

    const std::unique_ptr<Perceiving> perceiver;
    const double staleAfter;
    const LogSink log;
    Clock& clock;

    std::mutex lock;
    std::condition_variable perceived;
    // One perception at a time, made outside the lock; others wait for it.
    bool perceiving = false;
    std::optional<ContextSnapshot> cached;
    Clock::TimePoint cachedAt;
};

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool carriesClipboardText(const ContextSnapshot& snapshot)
{
    return snapshot.clipboard && snapshot.clipboard->text;
}

} // namespace

bool ContextEngine::Core::isFresh(Clock::TimePoint now) const
{
    // Measured on the monotonic clock: setting the calendar back cannot make an old snapshot look new.
    const double age = std::chrono::duration<double>(now - cachedAt).count();
    return age < staleAfter;
}

ContextSnapshot ContextEngine::Core::get(bool includeClipboardText, bool always)
{
    std::unique_lock guard(lock);
    for (;;) {
        if (!always && cached && isFresh(clock.now()) && !(includeClipboardText && !carriesClipboardText(*cached)))
            return *cached;
        if (!perceiving)
            break;
        perceived.wait(guard, [&] { return !perceiving; });
        // What the other caller perceived may be just what this one needs.
    }
    perceiving = true;
    guard.unlock();

    struct Done {
        Core& core;
        ~Done()
        {
            {
                std::lock_guard guard(core.lock);
                core.perceiving = false;
            }
            core.perceived.notify_all();
        }
    } done {*this};
    ContextSnapshot snapshot = perceive(includeClipboardText);
    {
        std::lock_guard stored(lock);
        cached = snapshot;
        cachedAt = clock.now();
    }
    return snapshot;
}

ContextSnapshot ContextEngine::Core::perceive(bool includeClipboardText)
{
    ContextSnapshot snapshot;
    snapshot.permissions = perceiver->permissions();
    snapshot.frontApp = perceiver->frontApp();
    if (snapshot.permissions.accessibility) {
        if (snapshot.frontApp)
            snapshot.window = perceiver->window(snapshot.frontApp->pid);
        snapshot.focus = perceiver->focus();
        snapshot.selection = perceiver->selection();
    }
    snapshot.clipboard = perceiver->clipboard(includeClipboardText);
    snapshot.capturedAt = ContextSnapshot::secondsSinceReference(clock.currentDateTime());
    snapshot.screenshotAvailable = snapshot.permissions.screenRecording;

    if (log) {
        const QString app = snapshot.frontApp ? Log::escaped(snapshot.frontApp->name) : QStringLiteral("nil");
        const QString role
            = snapshot.focus && snapshot.focus->role ? Log::escaped(*snapshot.focus->role) : QStringLiteral("nil");
        const bool editable = snapshot.focus && snapshot.focus->isEditableText;
        log(QStringLiteral("perceived: app=") + app + QStringLiteral(" focus=") + role + QStringLiteral("(editable=")
            + flag(editable) + QStringLiteral(") ax=") + flag(snapshot.permissions.accessibility)
            + QStringLiteral(" screen=") + flag(snapshot.permissions.screenRecording));
    }
    return snapshot;
}

ContextEngine::ContextEngine(std::unique_ptr<Perceiving> perceiver, double staleAfter, LogSink log,
    std::shared_ptr<AppActivations> activations, Clock& clock)
    : core(std::make_shared<Core>(std::move(perceiver), staleAfter, std::move(log), clock))
    , activations(std::move(activations))
{
}

ContextEngine::~ContextEngine() = default;

ContextSnapshot ContextEngine::getContext(bool includeClipboardText)
{
    return core->get(includeClipboardText, false);
}

ContextSnapshot ContextEngine::refresh(bool includeClipboardText)
{
    return core->get(includeClipboardText, true);
}

void ContextEngine::startObserving()
{
    if (!activations)
        return;
    std::weak_ptr<Core> weak = core;
    observers.push_back(activations->add([weak] {
        if (weak.expired())
            return;
        // A perception waits on other applications; the main thread must not.
        QThreadPool::globalInstance()->start([weak] {
            if (auto alive = weak.lock())
                alive->get(false, true);
        });
    }));
}

void ContextEngine::stopObserving()
{
    if (activations) {
        for (AppActivations::Registration registration : observers)
            activations->remove(registration);
    }
    observers.clear();
}
