// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/ActionCardField.h"

// Converts a field's kind from and to its text name. Matching is exact, so "Chips" or an unknown
// name gives no kind.
std::optional<ActionCardField::Kind> ActionCardField::kindFromRawValue(QStringView raw)
{
    if (raw == u"text")
        return Kind::text;
    if (raw == u"chips")
        return Kind::chips;
    if (raw == u"meta")
        return Kind::meta;
    return std::nullopt;
}

QString ActionCardField::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::text:
        return QStringLiteral("text");
    case Kind::chips:
        return QStringLiteral("chips");
    case Kind::meta:
        return QStringLiteral("meta");
    }
    // Reached just for a value outside the enum; without a default case the compiler can warn when
    // a new kind is left out.
    return QStringLiteral("text");
}
