// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// One element of another application's accessibility tree. Attributes and actions use one vocabulary
// whatever the platform: the attributes "AXValue", "AXTitle", "AXDescription", "AXFocused", "AXSelected" and
// "AXRole" (values as text, flags as "1" or "0", roles by their accessibility names: "terminal", "text" …), the action
// "AXPress" for a plain press and "AXShowMenu". Every call is a request to the other application and may fail; a
// password field never gives its value or its children.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    virtual std::optional<qint32> processId() = 0;
    // Nothing when the element's actions cannot be read.
    virtual std::optional<QStringList> actionNames() = 0;
    // True when the application reports the action done.
    virtual bool perform(const QString& action) = 0;
    // Nothing when the attribute cannot be read.
    virtual std::optional<QString> attribute(const QString& name) = 0;
    virtual std::shared_ptr<AccessibleElement> parent() = 0;
    // At most `limit` children in order; nothing when they cannot be read.
    virtual std::optional<std::vector<std::shared_ptr<AccessibleElement>>> children(int limit) = 0;
    // Whether "AXValue" can be written.
    virtual bool isValueSettable() = 0;
    virtual bool setValue(const QString& value) = 0;
};
