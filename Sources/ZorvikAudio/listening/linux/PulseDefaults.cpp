// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/linux/PulseDefaults.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace {

// Asks the PulseAudio server for its default source and sink names, making an asynchronous
// exchange look like one blocking call. `query` runs a private main loop, whose callbacks request
// the server info once the context is ready and store the reply in this struct. They run inside
// that loop on the calling thread, so no lock is needed. Waiting ends at `done`, at the deadline
// or on a loop error.
struct Query {
    std::optional<PulseDefaults> answer;
    bool done = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<Query*>(userdata);
    if (info)
        query->answer = PulseDefaults {QByteArray(info->default_source_name ? info->default_source_name : ""),
            QByteArray(info->default_sink_name ? info->default_sink_name : "")};
    // Set even when `info` is null, so a failed request ends the wait at once with no answer.
    query->done = true;
}

void onContextState(pa_context* context, void* userdata)
{
    auto* query = static_cast<Query*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (pa_operation* op = pa_context_get_server_info(context, onServerInfo, userdata))
            pa_operation_unref(op);
        else
            query->done = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        query->done = true;
        break;
    default:
        break;
    }
}

} // namespace

std::optional<PulseDefaults> PulseDefaults::query(int timeoutMs)
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    Query query;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Zorvik");
    if (context) {
        pa_context_set_state_callback(context, onContextState, &query);
        // The no-autospawn flag keeps a mere question from launching a server.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            query.done = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!query.done) {
            const auto left
                = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            // Waits in slices of at most 100 ms, given in microseconds: a 250 ms timeout allows
            // idle waits of 100, 100 and 50 ms.
            if (pa_mainloop_prepare(loop, int(std::min<long long>(left.count(), 100000))) < 0
                || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        // The context is released before the loop whose API it uses.
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return query.answer;
}
