// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/ScreenEffect.h"

namespace {

// Turns one loosely typed JSON object from a page into a ScreenEffect, or into nothing. read looks
// at "kind" first, and each branch then takes just the fields that kind uses. The helpers report a
// wrong type as absence, so a number under "screen" counts the same as no "screen" at all. A
// missing required field rejects the whole object, so callers may dereference what the kind
// promises.
std::optional<QString> stringAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A size in points: a positive number; anything else leaves that side as it is.
std::optional<double> lengthAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // The negated comparison also turns away NaN, which "<= 0" would let through. 0, -5 and the
    // string "640" all count as absent.
    if (!value.isDouble() || !(value.toDouble() > 0))
        return std::nullopt;
    return value.toDouble();
}

} // namespace

std::optional<ScreenEffect> ScreenEffect::read(const QJsonObject& object)
{
    const std::optional<QString> kind = stringAt(object, QStringLiteral("kind"));
    if (!kind)
        return std::nullopt;
    ScreenEffect effect;
    if (*kind == u"say" || *kind == u"command") {
        effect.kind = *kind == u"say" ? Kind::say : Kind::command;
        // Missing, wrongly typed and empty text all become the empty string, so the one check
        // below covers the three cases.
        effect.text = stringAt(object, QStringLiteral("text")).value_or(QString());
        if (effect.text.isEmpty())
            return std::nullopt;
    } else if (*kind == u"open" || *kind == u"close") {
        effect.kind = *kind == u"open" ? Kind::open : Kind::close;
        effect.screen = stringAt(object, QStringLiteral("screen"));
        if (!effect.screen)
            return std::nullopt;
    } else if (*kind == u"reload") {
        effect.kind = Kind::reload;
        effect.screen = stringAt(object, QStringLiteral("screen"));
        const std::optional<QString> html = stringAt(object, QStringLiteral("html"));
        if (!effect.screen || !html)
            return std::nullopt;
        effect.html = *html;
    } else if (*kind == u"resize") {
        effect.kind = Kind::resize;
        // Nothing is required for a resize: without a screen the host picks the window, and
        // without a length that side keeps its size.
        effect.screen = stringAt(object, QStringLiteral("screen"));
        effect.width = lengthAt(object, QStringLiteral("width"));
        effect.height = lengthAt(object, QStringLiteral("height"));
    } else if (*kind == u"hud") {
        effect.kind = Kind::hud;
        const std::optional<QString> function = stringAt(object, QStringLiteral("fn"));
        if (!function)
            return std::nullopt;
        effect.function = *function;
        // toArray() gives an empty array when "args" is missing or not an array, so the call still
        // goes ahead without arguments.
        effect.arguments = object.value(QStringLiteral("args")).toArray();
    } else if (*kind == u"listen") {
        effect.kind = Kind::listen;
    } else {
        return std::nullopt;
    }
    return effect;
}
