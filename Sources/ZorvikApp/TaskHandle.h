// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/CancelToken.h"

// The handle of a stored background task of the coordinator: the task checks the token after every await and
// ends once it is cancelled.
struct TaskHandle {
    CancelToken token;

    void cancel() const { token.cancel(); }
    bool isCancelled() const { return token.isCancelled(); }
};
