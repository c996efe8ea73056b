// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/PointerWatch.h"

#include <vector>

// Pointer moves that a test reports.
class FakePointerWatch final : public PointerWatch {
public:
    bool available = true;
    int starts = 0;

    bool start(std::function<void()> moved) override;
    // Tells every listener that the pointer moved.
    void move();

private:
    std::vector<std::function<void()>> listeners;
};
