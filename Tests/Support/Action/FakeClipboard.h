// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/Clipboard.h"

#include <QStringList>

// A clipboard held in memory: what it holds, whether it takes text, whether a window takes the offered
// text, and how a restore ends. Records its calls ("save", "offer hi", "expect", "wait 1000", "restore 2").
class FakeClipboard final : public Clipboard {
public:
    std::optional<Contents> held = Contents {{{QStringLiteral("text/plain"), QByteArray("before"), {}, 8}}, 0};
    bool takesText = true;
    bool textTaken = true;
    Restore restoreResult = Restore::restored;

    QStringList calls() const { return recorded; }

    std::optional<Contents> save() override;
    bool offerText(const QString& text) override;
    void expectPaste() override;
    bool waitUntilTaken(Clock::Duration limit) override;
    Restore restore(const Contents& saved) override;

private:
    QStringList recorded;
};
