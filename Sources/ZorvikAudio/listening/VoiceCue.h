// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <functional>

// The two short sounds that tell the user where a spoken turn stands: "Pop" when the microphone opens and
// "Morse" when the turn has been sent. They go through a sink that can be replaced to silence or observe them.
namespace VoiceCue {

using Sink = std::function<void(const QString& soundName)>;

void micOpen();
void sent();

Sink sink();
void setSink(Sink sink);
// Puts the sink that plays the sounds back.
void resetSink();

} // namespace VoiceCue
