// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikUpdate/UpdateFeed.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <optional>

// Stands in for the network in update checks: records the addresses asked for and answers each with the
// scripted body, at once or, while held, when the test releases it.
class ScriptedFetch {
public:
    ScriptedFetch();

    UpdateFeed::Fetch function() const;

    // The answer to give from now on; nothing stands for a failed read.
    void answerWith(std::optional<QByteArray> body);
    void setHeld(bool held);
    // Answers every held call with the current answer.
    void release();
    QList<QUrl> requested() const;

private:
    struct State;
    std::shared_ptr<State> state;
};
