// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// What a screen does with the brain's answer to its page: show it, or refuse it with a sentence instead.
struct ScreenLoadVerdict {
    enum class Kind { refuse, render };
    Kind kind = Kind::render;
    QString message; // the refusal sentence; empty for `render`

    static ScreenLoadVerdict refuse(QString message) { return {Kind::refuse, std::move(message)}; }
    static ScreenLoadVerdict render() { return {}; }
    bool operator==(const ScreenLoadVerdict&) const = default;
};
