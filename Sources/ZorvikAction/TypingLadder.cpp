// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/TypingLadder.h"

#include "ZorvikKit/Text.h"

#include <QStringList>

#include <cmath>

namespace TypingLadder {

// Decides how a text gets into the focused field and explains the choice in a sentence for the
// user. route() tries a direct write, then a paste, then key events, and returns the first that
// fits; the tests before the last rung turn away texts that key events would damage. The set of
// chat names only shapes the wording of one refusal, and its entries must be spelled the way
// normalizedAppName() returns them. Nothing here touches the field itself.
const QSet<QString>& submitsOnEnter()
{
    static const QSet<QString> apps {
        QStringLiteral("slack"),
        QStringLiteral("discord"),
        QStringLiteral("messages"),
        QStringLiteral("whatsapp"),
        QStringLiteral("telegram"),
        QStringLiteral("signal"),
        QStringLiteral("messenger"),
        QStringLiteral("microsoft teams"),
        QStringLiteral("teams"),
        QStringLiteral("zoom"),
        QStringLiteral("element"),
        QStringLiteral("mattermost"),
        QStringLiteral("twist"),
    };
    return apps;
}

QString normalizedAppName(const QString& app)
{
    QString name = app;
    // Runs before lower-casing and matches case; "Microsoft  Teams.app" ends up as "microsoft
    // teams".
    name.remove(QStringLiteral(".app"), Qt::CaseSensitive);
    return Text::lowercased(name).split(u' ', Qt::SkipEmptyParts).join(u' ');
}

QString tooLongToType(qsizetype count)
{
    // Reckons 1.15 ms a character: 20000 characters give 23 seconds.
    const auto seconds = qint64(std::round(double(count) * 1.15 / 1000.0));
    return QStringLiteral("that is %1 characters and the only way left to type it is one key ").arg(count)
        + QStringLiteral("at a time — about %1 seconds of holding your keyboard, during which ").arg(seconds)
        + QStringLiteral("anything you type would land in the middle of it. Nothing was typed.");
}

TypingRoute route(
    const QString& text, bool settable, const std::optional<QString>& existing, const QString& app, bool pasteboard)
{
    if (text.isEmpty())
        return {TypingRung::refuse, QStringLiteral("there is no text to type")};
    // A direct write replaces the whole value, so the field must be known to be empty; a value
    // that could not be read does not count as empty.
    if (settable && existing && existing->isEmpty())
        return {TypingRung::setValue, QStringLiteral("the focused field is empty and accepts a direct write")};
    // Line breaks, emoji and length do not matter to a paste, so this comes before those tests.
    // The branches differ only in the reason given.
    if (pasteboard) {
        if (!settable)
            return {TypingRung::paste, QStringLiteral("the focused field does not accept a direct write")};
        if (!existing)
            return {TypingRung::paste,
                QStringLiteral("the field's contents could not be read, so its value must not be replaced")};
        return {TypingRung::paste,
            QStringLiteral("the field already has text in it, so pasting inserts instead of replacing")};
    }
    // Only key events are left from here on. A line break is refused in every application, listed
    // or not.
    if (text.contains(u'\n')) {
        const QString clause = submitsOnEnter().contains(normalizedAppName(app))
            ? app + QStringLiteral(" sends on Enter")
            : QStringLiteral("I can't tell whether this field sends on Enter");
        return {TypingRung::refuse,
            QStringLiteral("this text has a line break and the only way left to type it is one key at a ")
                + QStringLiteral("time — a synthesized Enter SENDS a half-written message (") + clause
                + QStringLiteral("). ")
                + QStringLiteral("Neither writing the field directly nor pasting is available here. ")
                + QStringLiteral("Nothing was typed.")};
    }
    if (hasAstral(text))
        return {TypingRung::refuse,
            QStringLiteral("this text has an emoji (or another character outside the basic plane) in it and the "
                           "only way left to type it is one key at a time — measured, that delivers half of each "
                           "one and what lands is corrupt text, not a wrong glyph. Nothing was typed.")};
    const qsizetype count = Text::length(text);
    // The limit is inclusive: 2000 characters are typed, 2001 refused.
    if (count <= keysLimit)
        return {TypingRung::keys, QStringLiteral("neither a direct write nor a paste is available here")};
    return {TypingRung::refuse, tooLongToType(count)};
}

QList<TypingRung> rungsFrom(TypingRung rung)
{
    QList<TypingRung> rungs;
    bool reached = false;
    for (TypingRung step : ladder) {
        // Stays true once the rung is met, so paste gives paste and keys. refuse is not on the
        // ladder and gives an empty list.
        reached = reached || step == rung;
        if (reached)
            rungs.append(step);
    }
    return rungs;
}

bool hasAstral(QStringView text)
{
    for (QChar c : text) {
        // QString holds UTF-16, where a character outside the basic plane takes two surrogates, so
        // finding one is enough.
        if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace TypingLadder
