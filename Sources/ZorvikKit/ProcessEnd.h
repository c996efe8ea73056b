// SPDX-License-Identifier: Apache-2.0

#pragma once

// How the process ends once everything of ours is torn down.
namespace ProcessEnd {

// From now on, the process ends at exit() without running the destructors of the library globals created so far;
// globals created later still run theirs, and buffered standard output is flushed. Qt Multimedia 6.4 closes its
// PulseAudio connection from such a destructor without holding the connection's loop lock, which now and then
// aborts the process in libpulse while it ends. Call this right after starting a QAudioSink or QAudioSource, which
// brings that engine up: a destructor registered before the first call is skipped, one registered after it runs.
void skipLibraryTeardown();

} // namespace ProcessEnd
