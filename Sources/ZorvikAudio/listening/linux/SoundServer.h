// SPDX-License-Identifier: Apache-2.0

#pragma once

// Qt's audio (its device lists, sources and sinks) connects to the sound server once, when it is first used,
// and a server that did not answer then stays unknown to it for the life of the process. So nothing of ours
// touches Qt's audio before the server has answered us once; from then on Qt follows the server itself.
// Both ask the server and may block for up to a second: never call them on the main thread.
namespace SoundServer {

// Whether the server answers now.
bool answers();
// Whether Qt's audio may be used: the server has answered once (asking it again until it has).
bool seen();

} // namespace SoundServer
