// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// One labelled row of an action card.
struct ActionCardField {
    // How the values show: an ordinary line, a lighter secondary line, or one rounded chip per value.
    enum class Kind { text, chips, meta };

    static std::optional<Kind> kindFromRawValue(QStringView raw);
    static QString rawValue(Kind kind);

    QString label; // may be empty
    QStringList values; // in order; from the brain never empty and without empty elements
    Kind kind = Kind::text;

    // The first value, or empty text.
    QString value() const { return values.isEmpty() ? QString() : values.first(); }

    friend bool operator==(const ActionCardField&, const ActionCardField&) = default;
};
