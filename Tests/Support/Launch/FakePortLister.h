// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikLaunch/PortLister.h"

#include <mutex>

// A port lister that answers from a script: one answer per call, the last one repeating. Safe to call from
// pool threads.
class FakePortLister final : public PortLister {
public:
    explicit FakePortLister(QList<PortListeners::Answer> answers = {PortListeners::Answer::listing({})});

    void setAnswers(QList<PortListeners::Answer> answers);
    PortListeners::Answer listeners(int port) const override;

    // The ports asked about, in order.
    QList<int> asked() const;

private:
    mutable std::mutex lock;
    QList<PortListeners::Answer> answers;
    mutable qsizetype served = 0;
    mutable QList<int> ports;
};
