// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/linux/PulseEvents.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <set>
#include <string>
#include <utility>

// Turns PulseAudio server events into calls to `changed`, on a threaded mainloop that outlives any
// single context. Once a context is ready, onState subscribes to events and asks for the current
// sources and the default one; those first answers only fill `inputs` and `defaultSource`, and
// later ones are compared with them to tell whether anything changed. A context that fails or ends
// goes through lost(), which arms a timer, and onRetry then drops it and connects afresh. The loop
// holds its lock while it runs callbacks, so code on other threads must take that lock before
// touching this state.
struct PulseEvents::Connection {
    std::function<void()> changed;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::atomic<bool> connected {false};
    // Pulse thread only (or under the loop's lock).
    std::set<uint32_t> inputs; // sources that are not monitors of a sink
    std::string defaultSource;
    bool knowsDefault = false;
    bool wasLost = false; // a server that was not there, or went away: its coming back is a change
    pa_time_event* retry = nullptr;

    // A server that is not there yet, or has gone, is looked for again every so often.
    static constexpr pa_usec_t retryEvery = 2 * PA_USEC_PER_SEC;

    void connect()
    {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Zorvik device watch");
        if (!context)
            return;
        // Set before connecting, so that no state change of the attempt is missed. A failure may
        // be reported both here and by the return value below; lost() arms only one timer for the
        // two.
        pa_context_set_state_callback(context, onState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost();
    }

    // The connection failed or ended: it is dropped (after its own callbacks are done with it) and tried anew.
    void lost()
    {
        connected = false;
        wasLost = true;
        if (retry)
            return;
        timeval when {};
        pa_timeval_add(pa_gettimeofday(&when), retryEvery);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        retry = api->time_new(api, &when, onRetry, this);
    }

    // Silences the connection and ends it; it is released later (by the caller, once nothing can call it).
    void hangUp()
    {
        if (!context)
            return;
        // The callbacks go first: disconnecting moves the context to TERMINATED, which would
        // otherwise reach onState and have lost() arm another retry.
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata)
    {
        auto* self = static_cast<Connection*>(userdata);
        api->time_free(event);
        // Cleared before connect(), because lost() does nothing while a retry is pending: if this
        // attempt failed with the old pointer still set, no further one would follow.
        self->retry = nullptr;
        self->hangUp();
        if (self->context)
            pa_context_unref(std::exchange(self->context, nullptr));
        // Source indexes and the default belong to the old connection. Forgetting them keeps the
        // new server's first answers from being compared with stale ones.
        self->inputs.clear();
        self->knowsDefault = false;
        self->connect();
    }

    static void onState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<Connection*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            self->connected = true;
            pa_context_set_subscribe_callback(context, onEvent, self);
            // Subscribing comes before listing, so a source that appears in between is not missed;
            // one that turns up both ways is held once in the set.
            release(pa_context_subscribe(context,
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr));
            release(pa_context_get_source_info_list(context, onInitialSource, self));
            release(pa_context_get_server_info(context, onServerInfo, self));
            // A server that has come (back) brings its devices with it.
            if (std::exchange(self->wasLost, false))
                self->changed();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->lost();
            break;
        default:
            break;
        }
    }

    static void release(pa_operation* operation)
    {
        // Gives up only our reference; the request still runs and its callback still comes. A
        // request that could not be made yields null.
        if (operation)
            pa_operation_unref(operation);
    }

    static bool isInput(const pa_source_info* info) { return info->monitor_of_sink == PA_INVALID_INDEX; }

    static void onInitialSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        if (eol || !info)
            return;
        if (isInput(info))
            static_cast<Connection*>(userdata)->inputs.insert(info->index);
    }

    static void onNewSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<Connection*>(userdata);
        if (eol || !info || !isInput(info))
            return;
        // Reported only if the index is new, so a source the initial list already brought causes
        // no call.
        if (self->inputs.insert(info->index).second)
            self->changed();
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Connection*>(userdata);
        if (!info)
            return;
        const std::string current = info->default_source_name ? info->default_source_name : "";
        // Server events also come for other reasons, so names are compared: answers "a", "a", "b"
        // report one change, at "b". The first answer has nothing to compare with.
        const bool moved = self->knowsDefault && current != self->defaultSource;
        self->defaultSource = current;
        self->knowsDefault = true;
        if (moved)
            self->changed();
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* userdata)
    {
        auto* self = static_cast<Connection*>(userdata);
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_NEW) {
            // The event carries only an index, so the source must be looked up to tell an input
            // from a monitor.
            release(pa_context_get_source_info_by_index(context, index, onNewSource, self));
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_REMOVE) {
            // A removed source can no longer be looked up; `inputs` tells whether it was one of
            // ours, and a monitor's index erases nothing.
            if (self->inputs.erase(index) > 0)
                self->changed();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            release(pa_context_get_server_info(context, onServerInfo, self));
        }
    }
};

PulseEvents::PulseEvents(std::function<void()> changed)
    : connection(std::make_unique<Connection>())
{
    connection->changed = std::move(changed);
    connection->loop = pa_threaded_mainloop_new();
    if (!connection->loop)
        return;
    // Held across the start, so that the loop's thread runs no callback until connect() has
    // finished.
    pa_threaded_mainloop_lock(connection->loop);
    if (pa_threaded_mainloop_start(connection->loop) >= 0)
        connection->connect();
    pa_threaded_mainloop_unlock(connection->loop);
}

PulseEvents::~PulseEvents()
{
    if (!connection->loop)
        return;
    pa_threaded_mainloop_lock(connection->loop);
    if (connection->retry) {
        // A pending retry is removed under the lock, or it could connect again during the
        // teardown.
        pa_threaded_mainloop_get_api(connection->loop)->time_free(connection->retry);
        connection->retry = nullptr;
    }
    connection->hangUp();
    // Must be released before stopping: stop waits for the loop's thread, which needs this lock to
    // finish.
    pa_threaded_mainloop_unlock(connection->loop);
    pa_threaded_mainloop_stop(connection->loop);
    // With the thread stopped no callback can be using the context. It goes before the loop whose
    // API it was built on.
    if (connection->context)
        pa_context_unref(connection->context);
    pa_threaded_mainloop_free(connection->loop);
}

bool PulseEvents::isConnected() const
{
    return connection->connected;
}
