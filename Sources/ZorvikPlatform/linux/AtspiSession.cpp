// SPDX-License-Identifier: Apache-2.0

#include "ZorvikPlatform/linux/AtspiSession.h"

#include <atspi/atspi.h>

#include <utility>

namespace {

gboolean runPosted(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

AtspiSession::Ref::Ref(std::shared_ptr<AtspiSession> session, AtspiAccessible* object)
    : session(std::move(session))
    , object(object)
{
}

AtspiSession::Ref::~Ref()
{
    reset();
}

AtspiSession::Ref::Ref(Ref&& other) noexcept
    : session(std::move(other.session))
    , object(std::exchange(other.object, nullptr))
{
}

AtspiSession::Ref& AtspiSession::Ref::operator=(Ref&& other) noexcept
{
    if (this != &other) {
        reset();
        session = std::move(other.session);
        object = std::exchange(other.object, nullptr);
    }
    return *this;
}

void AtspiSession::Ref::reset()
{
    if (object && session) {
        AtspiAccessible* dropped = object;
        session->post([dropped] { g_object_unref(dropped); });
    }
    object = nullptr;
    session.reset();
}

std::shared_ptr<AtspiSession> AtspiSession::start(Timeout callTimeout)
{
    std::shared_ptr<AtspiSession> session(new AtspiSession);
    session->context = g_main_context_new();
    session->loop = g_main_loop_new(session->context, FALSE);
    session->thread = std::thread([raw = session.get(), callTimeout] { raw->run(callTimeout); });
    std::unique_lock guard(session->startLock);
    session->started.wait(guard, [&] { return session->ready; });
    return session;
}

void AtspiSession::run(std::chrono::milliseconds callTimeout)
{
    threadId = std::this_thread::get_id();
    g_main_context_push_thread_default(context);
    const int status = atspi_init();
    const bool initialised = status >= 0;
    // 2 means that no accessibility bus could be reached; libatspi then must not be given a context, which
    // it would hand to a connection it does not have.
    const bool connected = initialised && status != 2 && atspi_get_a11y_bus() != nullptr;
    if (connected) {
        // libatspi dispatches its bus on the default context (the main thread's) unless told otherwise.
        atspi_set_main_context(context);
        atspi_set_timeout(int(callTimeout.count()), int(callTimeout.count()) * 4);
    }
    {
        std::lock_guard guard(startLock);
        available = connected;
        ready = true;
    }
    started.notify_all();
    g_main_loop_run(loop);
    if (initialised)
        atspi_exit();
    g_main_context_pop_thread_default(context);
}

AtspiSession::~AtspiSession()
{
    g_main_context_invoke(
        context,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop);
    if (thread.get_id() == std::this_thread::get_id()) {
        // The last reference went away on the session's own thread: it stops by itself, and its loop and
        // context must outlive it.
        thread.detach();
        return;
    }
    if (thread.joinable())
        thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}

bool AtspiSession::isCurrent() const
{
    return std::this_thread::get_id() == threadId;
}

void AtspiSession::post(std::function<void()> work)
{
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(work)), deletePosted);
}
