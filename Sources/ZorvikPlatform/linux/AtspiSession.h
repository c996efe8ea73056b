// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

// The process's accessibility client. libatspi keeps global state and is not thread-safe, so it lives on a
// thread of its own, which also dispatches its D-Bus traffic; every use of libatspi goes through `call`.
// Make one in the composition root and share it.
class AtspiSession : public std::enable_shared_from_this<AtspiSession> {
public:
    using Timeout = std::chrono::milliseconds;

    // A reference to an accessible object that is dropped on the session's thread, whichever thread lets go.
    class Ref {
    public:
        Ref() = default;
        // Takes over a reference the caller already holds.
        Ref(std::shared_ptr<AtspiSession> session, AtspiAccessible* object);
        ~Ref();
        Ref(Ref&& other) noexcept;
        Ref& operator=(Ref&& other) noexcept;
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;

        AtspiAccessible* get() const { return object; }
        explicit operator bool() const { return object != nullptr; }

    private:
        void reset();

        std::shared_ptr<AtspiSession> session;
        AtspiAccessible* object = nullptr;
    };

    // Connects to the accessibility bus on a new thread. `callTimeout` bounds each request to another
    // application (libatspi's own time limit), so one that does not answer costs at most that long per call.
    static std::shared_ptr<AtspiSession> start(Timeout callTimeout = Timeout(800));
    ~AtspiSession();
    AtspiSession(const AtspiSession&) = delete;
    AtspiSession& operator=(const AtspiSession&) = delete;

    // Whether the accessibility bus could be reached.
    bool isAvailable() const { return available; }
    bool isCurrent() const;

    // Runs `work` on the session's thread and waits for its result at most `timeout`. Nothing when it did
    // not finish in time; the work may still run later, so it must own everything it touches.
    template<class T> std::optional<T> call(std::function<T()> work, Timeout timeout);

    // Queues `work` on the session's thread without waiting.
    void post(std::function<void()> work);

private:
    AtspiSession() = default;
    void run(std::chrono::milliseconds callTimeout);

    std::thread thread;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread::id threadId;
    bool available = false;
    std::mutex startLock;
    std::condition_variable started;
    bool ready = false;
};

template<class T> std::optional<T> AtspiSession::call(std::function<T()> work, Timeout timeout)
{
    if (timeout <= Timeout::zero())
        return std::nullopt;
    if (isCurrent())
        return work();
    struct Result {
        std::mutex lock;
        std::condition_variable done;
        std::optional<T> value;
        bool finished = false;
    };
    auto result = std::make_shared<Result>();
    post([result, work = std::move(work)] {
        T value = work();
        {
            std::lock_guard guard(result->lock);
            result->value.emplace(std::move(value));
            result->finished = true;
        }
        result->done.notify_all();
    });
    std::unique_lock guard(result->lock);
    if (!result->done.wait_for(guard, timeout, [&] { return result->finished; }))
        return std::nullopt;
    return std::move(result->value);
}
