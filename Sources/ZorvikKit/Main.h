// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <functional>

class QObject;

// Hops onto the main (GUI) thread. Calls from one thread arrive in the order they were made.
namespace Main {

// Runs `work` at once when called on the main thread, else queues it there.
void run(std::function<void()> work);
// Always queues `work` on the main thread, even from the main thread itself.
void post(std::function<void()> work);
bool isMainThread();
// The application object, as a context for main-thread timers and connections.
QObject* context();

} // namespace Main
