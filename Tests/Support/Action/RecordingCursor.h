// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/cursor/VirtualCursor.h"

#include <QStringList>

#include <mutex>

// A VirtualCursor that records its calls ("show", "move 10 20", "hiddenForCapture 1").
class RecordingCursor final : public VirtualCursor {
public:
    QStringList calls() const;

    void show() override;
    void hide() override;
    void move(double x, double y) override;
    void setHiddenForCapture(bool hidden) override;

private:
    void record(const QString& call);

    mutable std::mutex lock;
    QStringList recorded;
};
