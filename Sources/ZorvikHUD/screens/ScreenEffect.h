// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// One effect a brain screen reports back (what a page asks the application to do), read from its JSON object.
// Fields of the wrong type count as absent.
struct ScreenEffect {
    enum class Kind { say, open, close, reload, resize, hud, command, listen };

    Kind kind = Kind::listen;
    QString text; // say, command: never empty
    std::optional<QString> screen; // open, close, reload: always there; resize: optional
    QString html; // reload
    std::optional<double> width; // resize: positive when there
    std::optional<double> height;
    QString function; // hud
    QJsonArray arguments; // hud: empty when absent

    // Nothing for an effect without a text "kind", of an unknown kind, lacking a required field, or one that
    // would do nothing (a say or command with empty text).
    static std::optional<ScreenEffect> read(const QJsonObject& effect);

    bool operator==(const ScreenEffect&) const = default;
};
