// SPDX-License-Identifier: Apache-2.0

#include "FakeElement.h"

// Plays an accessibility element from values a test sets. Parents own their children while the
// link upwards is weak, so a tree is freed with its root, and parent() gives null once the parent
// is gone.
std::shared_ptr<FakeElement> FakeElement::make(QHash<QString, QString> attributes)
{
    auto element = std::make_shared<FakeElement>();
    element->attributes = std::move(attributes);
    return element;
}

std::shared_ptr<FakeElement> FakeElement::adopt(std::shared_ptr<FakeElement> child)
{
    // Needs this element to be held by a shared_ptr, as make() ensures; otherwise the link stays
    // empty.
    child->up = weak_from_this();
    down.push_back(child);
    return child;
}

std::optional<qint32> FakeElement::processId()
{
    return pid;
}

std::optional<QStringList> FakeElement::actionNames()
{
    return actions;
}

bool FakeElement::perform(const QString& action)
{
    // Recorded before the checks, so failed presses are listed too.
    presses.append(action);
    if (!pressSucceeds || !actions || !actions->contains(action))
        return false;
    if (onPress)
        onPress(*this);
    return true;
}

std::optional<QString> FakeElement::attribute(const QString& name)
{
    ++reads;
    if (unreadableAttributes && unreadableAttributes->contains(name))
        return std::nullopt;
    // An absent attribute and an unreadable one look the same to the caller.
    const auto found = attributes.constFind(name);
    if (found == attributes.constEnd())
        return std::nullopt;
    return *found;
}

std::shared_ptr<AccessibleElement> FakeElement::parent()
{
    return up.lock();
}

std::optional<std::vector<std::shared_ptr<AccessibleElement>>> FakeElement::children(int limit)
{
    if (!childrenReadable)
        return std::nullopt;
    std::vector<std::shared_ptr<AccessibleElement>> result;
    for (const auto& child : down) {
        // A limit of 2 on three children gives the first two, and 0 gives an empty list.
        if (int(result.size()) == limit)
            break;
        result.push_back(child);
    }
    return result;
}

bool FakeElement::isValueSettable()
{
    return settable;
}

bool FakeElement::setValue(const QString& value)
{
    if (!settable || !acceptsValue)
        return false;
    // With readBackAfterWrite set to "ab", writing "abc" succeeds but reads back as "ab".
    attributes.insert(QStringLiteral("AXValue"), readBackAfterWrite.value_or(value));
    return true;
}
