// SPDX-License-Identifier: Apache-2.0

#include "Support/Launch/FakePortLister.h"

// Serves the scripted answers in order, one per query, and records each port asked about, whatever
// the answer. The mutex guards queries and `setAnswers` alike.
FakePortLister::FakePortLister(QList<PortListeners::Answer> answers)
    : answers(std::move(answers))
{
}

void FakePortLister::setAnswers(QList<PortListeners::Answer> next)
{
    std::lock_guard guard(lock);
    answers = std::move(next);
    // The new script starts at its first answer; the recorded ports are kept.
    served = 0;
}

PortListeners::Answer FakePortLister::listeners(int port) const
{
    std::lock_guard guard(lock);
    ports.append(port);
    if (answers.isEmpty())
        return PortListeners::Answer::listing({});
    // The last answer repeats: with two answers, successive calls read index 0, 1, 1.
    return answers.at(std::min(served++, answers.size() - 1));
}

QList<int> FakePortLister::asked() const
{
    std::lock_guard guard(lock);
    return ports;
}
