// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/BrainRequest.h"
#include "ZorvikBridge/records/CommandOutcome.h"

#include <QFuture>

// A brain client as the turn loop needs it; the seam through which another client can stand in.
class Brain {
public:
    virtual ~Brain() = default;

    virtual QFuture<CommandOutcome> command(const BrainRequest& request) = 0;
    virtual QFuture<bool> health() = 0;
};
