// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/BoundedReply.h"

#include "ZorvikKit/Text.h"

#include <optional>

namespace {

// A character is at most this many UTF-16 units in all but contrived text (an emoji with skin tone and joiners
// is up to a dozen or so).
constexpr qsizetype unitsPerCharacter = 8;

// The first `count` characters of `text`, or nothing when `text` has no more than `count` of them. Only a window
// of the text's start is examined, so a reply of megabytes costs what a short one does.
std::optional<QStringView> leadingCharacters(QStringView text, qsizetype count)
{
    if (text.size() <= count)
        return std::nullopt;
    const qsizetype window = std::min(text.size(), count * unitsPerCharacter);
    const QStringView start = text.first(window);
    const qsizetype taken = Text::prefix(start, count).size();
    if (taken < window)
        return text.first(taken);
    // The window ended before `count` characters did (fewer, longer characters, or the whole text).
    if (window == text.size())
        return std::nullopt;
    const qsizetype all = Text::prefix(text, count).size();
    return all < text.size() ? std::optional(text.first(all)) : std::nullopt;
}

// `head` without a word cut in two at its end, when a blank lies in its last quarter.
QStringView atWordEnd(QStringView head)
{
    for (qsizetype at = head.size() - 1; at >= head.size() * 3 / 4; --at)
        if (head[at].isSpace())
            return head.first(at).trimmed();
    return head;
}

// `head` up to the end of its last whole sentence when one ends in its second half; else at a word's end.
QStringView atSentenceEnd(QStringView head, QStringView whole)
{
    for (qsizetype at = head.size() - 1; at >= head.size() / 2; --at) {
        const QChar mark = head[at];
        const bool ends = mark == u'.' || mark == u'!' || mark == u'?' || mark == u'\n';
        const bool followed = at + 1 < whole.size() && whole[at + 1].isSpace();
        if (ends && (followed || mark == u'\n'))
            return head.first(at + 1).trimmed();
    }
    return atWordEnd(head);
}

} // namespace

const QString BoundedReply::captionCutNote = QStringLiteral("Too long to show whole: ");
const QString BoundedReply::speechCutNote = QStringLiteral("The rest is too long to read aloud.");

BoundedReply BoundedReply::of(const QString& reply)
{
    const QStringView text = QStringView(reply).trimmed();
    const std::optional<QStringView> head = leadingCharacters(text, limit);
    if (!head)
        return {reply, reply, false};
    QString caption = captionCutNote;
    caption.append(atWordEnd(*head)).append(u'…');
    QString speech = atSentenceEnd(*head, text).toString();
    speech.append(u' ').append(speechCutNote);
    return {std::move(caption), std::move(speech), true};
}
