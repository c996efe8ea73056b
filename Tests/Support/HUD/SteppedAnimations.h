// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QAnimationDriver>

// Puts every Qt animation of the process on a clock the test moves: while alive, animations advance only
// through `advance`, so a test can stop a fade halfway or finish it without waiting.
class SteppedAnimations : public QAnimationDriver {
    Q_OBJECT

public:
    SteppedAnimations();
    ~SteppedAnimations() override;

    using QAnimationDriver::advance;
    void advance(int milliseconds);
    // Runs every animation to its end (at most `limit` ms of animation time).
    void finish(int limit = 5000);

    qint64 elapsed() const override { return now; }

private:
    qint64 now = 0;
};
