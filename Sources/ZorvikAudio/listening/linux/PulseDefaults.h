// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>

#include <optional>

// The audio server's default source and sink names. Qt lists the devices but does not tell which ones the
// server treats as default, so we ask the server. Blocks for at most `timeoutMs`; never call it on the main
// thread.
struct PulseDefaults {
    QByteArray source;
    QByteArray sink;

    static std::optional<PulseDefaults> query(int timeoutMs = 1000);
};
