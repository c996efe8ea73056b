// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/speech/SystemVoice.h"

#include <QStringList>

#include <mutex>

// A system voice that says nothing: it records every text and keeps "speaking" until the test finishes the
// texts or the voice is stopped. Safe to use from any thread.
class FakeSystemVoice final : public SystemVoice {
public:
    void speak(const QString& text) override;
    void stop() override;
    bool isSpeaking() const override;

    // Every text it was asked to say, in order.
    QStringList said() const;
    int stopCount() const;
    // The texts waiting or being said end now.
    void finishAll();

private:
    mutable std::mutex lock;
    QStringList texts;
    int waiting = 0;
    int stops = 0;
};
