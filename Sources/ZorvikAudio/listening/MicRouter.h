// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Fans the microphone engine's one input tap out to its subscribers (the listening turn and the wake phrase)
// and decides when the engine must run: the first subscriber asks for a start, the last one to leave asks for
// a stop. Every start request and every restart raises the generation, so that late starts, stops and
// buffers of an earlier generation are recognised and dropped.
template<typename Buffer> class MicRouter {
public:
    using Handler = std::function<void(const Buffer&)>;

    struct Token {
        quint64 raw = 0;
        bool operator==(const Token&) const = default;
    };

    struct EngineCommand {
        enum class Kind { none, start, stop };
        Kind kind = Kind::none;
        quint64 generation = 0;

        static EngineCommand none() { return {}; }
        static EngineCommand start(quint64 generation) { return {Kind::start, generation}; }
        static EngineCommand stop(quint64 generation) { return {Kind::stop, generation}; }
        bool operator==(const EngineCommand&) const = default;
    };

    struct State {
        quint64 generation = 0;
        bool engineExpected = false;
    };

    std::pair<Token, EngineCommand> subscribe(Handler handler)
    {
        std::lock_guard guard(lock);
        const Token token {nextRaw++};
        auto next = std::make_shared<std::vector<Entry>>(*handlers);
        next->push_back({token, std::move(handler)});
        handlers = std::move(next);
        if (engineExpected)
            return {token, EngineCommand::none()};
        engineExpected = true;
        ++generation;
        return {token, EngineCommand::start(generation)};
    }

    EngineCommand unsubscribe(Token token)
    {
        std::lock_guard guard(lock);
        const bool hadAny = !handlers->empty();
        auto next = std::make_shared<std::vector<Entry>>(*handlers);
        std::erase_if(*next, [token](const Entry& entry) { return entry.token == token; });
        handlers = std::move(next);
        if (hadAny && handlers->empty() && engineExpected) {
            engineExpected = false;
            return EngineCommand::stop(generation);
        }
        return EngineCommand::none();
    }

    // Runs on the engine's audio thread. The buffer is handed on as it is; a subscriber that keeps it copies it.
    void deliver(const Buffer& buffer, quint64 bufferGeneration)
    {
        std::shared_ptr<const std::vector<Entry>> current;
        {
            std::lock_guard guard(lock);
            if (bufferGeneration != generation || !engineExpected)
                return;
            current = handlers;
        }
        for (const Entry& entry : *current)
            entry.handler(buffer);
    }

    State state() const
    {
        std::lock_guard guard(lock);
        return {generation, engineExpected};
    }

    // A new generation for rebuilding the engine, or nothing when nobody wants audio.
    std::optional<quint64> restartGeneration()
    {
        std::lock_guard guard(lock);
        if (!engineExpected)
            return std::nullopt;
        return ++generation;
    }

private:
    struct Entry {
        Token token;
        Handler handler;
    };

    mutable std::mutex lock;
    // Replaced, never changed in place, so that a delivery holds a snapshot without copying the handlers.
    std::shared_ptr<const std::vector<Entry>> handlers = std::make_shared<const std::vector<Entry>>();
    quint64 nextRaw = 1;
    quint64 generation = 0;
    bool engineExpected = false;
};
