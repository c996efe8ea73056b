// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/AXPress.h"

#include "ZorvikKit/Text.h"

#include <algorithm>
#include <set>

namespace AXPress {

namespace {

// Both lists are built once, on first use, and handed out by reference. The order here is the
// order in which title() tries the attributes.
const QStringList& titleAttributes()
{
    static const QStringList names {QStringLiteral("AXTitle"), QStringLiteral("AXDescription")};
    return names;
}

const QStringList& snapshotAttributes()
{
    static const QStringList names {QStringLiteral("AXValue"), QStringLiteral("AXFocused"),
        QStringLiteral("AXSelected"), QStringLiteral("AXTitle"), QStringLiteral("AXDescription")};
    return names;
}

bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t' || (c.category() == QChar::Separator_Space);
}

} // namespace

// A failed read becomes an empty list, so an element that does not answer counts as offering no
// action and can() is false for it.
QStringList actions(AccessibleElement& element)
{
    return element.actionNames().value_or(QStringList());
}

bool can(AccessibleElement& element, const QString& action)
{
    return actions(element).contains(action, Qt::CaseSensitive);
}

std::shared_ptr<AccessibleElement> pressableElement(
    AccessibilityTree& tree, QPointF at, std::optional<qint32> owner, qint32 excluding, const QString& action)
{
    // Both cases are settled before the tree is asked anything: without an owner there is no
    // process to ask, and the excluded process must not receive a request.
    if (!owner || *owner == excluding)
        return nullptr;
    std::shared_ptr<AccessibleElement> element = tree.elementAt(at, *owner);
    if (!element)
        return nullptr;
    // The element found may report another process than the one asked, so its own id is compared
    // as well. An id that cannot be read does not stop the search.
    if (const auto pid = element->processId(); pid && *pid == excluding)
        return nullptr;
    // The element under the point counts as the first one examined, so a limit of 4 allows three
    // steps up. The break comes before parent(), which saves a request for an ancestor that would
    // not be looked at.
    for (int examined = 1; element; ++examined) {
        if (can(*element, action))
            return element;
        if (examined == ancestorLimit)
            break;
        element = element->parent();
    }
    return nullptr;
}

bool perform(AccessibleElement& element, const QString& action)
{
    return element.perform(action);
}

std::optional<QString> attributeText(AccessibleElement& element, const QString& name)
{
    const auto value = element.attribute(name);
    if (!value)
        return std::nullopt;
    return Text::prefix(*value, 120);
}

std::optional<QString> title(AccessibleElement& element)
{
    // A text that is empty or holds only spaces and tabs is passed over: the title "  " with the
    // description "Play" gives "Play". The text returned is not trimmed.
    for (const QString& name : titleAttributes()) {
        const auto text = attributeText(element, name);
        if (text && std::any_of(text->begin(), text->end(), [](QChar c) { return !isHorizontalSpace(c); }))
            return text;
    }
    return std::nullopt;
}

Snapshot snapshot(AccessibleElement& element)
{
    Snapshot result;
    for (const QString& name : snapshotAttributes()) {
        // An attribute that cannot be read gets no entry at all, which lets changed() tell
        // "missing" from "empty".
        if (auto text = attributeText(element, name))
            result.emplace(name, *text);
    }
    return result;
}

QString changed(const Snapshot& before, const Snapshot& after)
{
    // The union of both key sets, so attributes that appeared or vanished are seen too. The set
    // sorts them, which gives the report a fixed order by attribute name.
    std::set<QString> names;
    for (const auto& entry : before)
        names.insert(entry.first);
    for (const auto& entry : after)
        names.insert(entry.first);
    QStringList entries;
    for (const QString& name : names) {
        const auto was = before.find(name);
        const auto now = after.find(name);
        const std::optional<QString> old = was == before.end() ? std::nullopt : std::optional(was->second);
        const std::optional<QString> fresh = now == after.end() ? std::nullopt : std::optional(now->second);
        if (old == fresh)
            continue;
        // Dropping the first two characters removes "AX": "AXFocused" going from "0" to "1" reads
        // "focused 0 → 1". A side without the attribute reads "nil".
        entries.append(Text::lowercased(name.mid(2)) + u' ' + old.value_or(QStringLiteral("nil"))
            + QStringLiteral(" → ") + fresh.value_or(QStringLiteral("nil")));
    }
    return entries.join(QStringLiteral("; "));
}

} // namespace AXPress
