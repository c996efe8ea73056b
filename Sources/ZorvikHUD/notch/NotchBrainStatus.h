// SPDX-License-Identifier: Apache-2.0

#pragma once

// The brain as the notch dashboard shows it at rest, the same as the tray says it: answering, starting, or down
// (with the reason the user reads).
enum class NotchBrainStatus { ready, starting, down };
