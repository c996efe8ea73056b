// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/AccessibilityTree.h"

#include <QPointF>
#include <QString>

#include <map>
#include <memory>
#include <optional>

// Pressing a control through accessibility instead of moving the user's pointer, and describing what the
// press changed.
namespace AXPress {

inline const QString press = QStringLiteral("AXPress");
inline const QString showMenu = QStringLiteral("AXShowMenu");
// The element under the point and up to three of its ancestors are examined.
inline constexpr int ancestorLimit = 4;

// Attribute name to its text.
using Snapshot = std::map<QString, QString>;

QStringList actions(AccessibleElement& element);
bool can(AccessibleElement& element, const QString& action);
// The element under the point, or its nearest ancestor within the limit, that offers the action. Elements
// of the excluded process are never returned; `owner` is the process whose window lies under the point.
std::shared_ptr<AccessibleElement> pressableElement(
    AccessibilityTree& tree, QPointF at, std::optional<qint32> owner, qint32 excluding, const QString& action);
bool perform(AccessibleElement& element, const QString& action);
std::optional<QString> title(AccessibleElement& element);
Snapshot snapshot(AccessibleElement& element);
// "title Play → Pause; value a → b", or empty text when nothing changed.
QString changed(const Snapshot& before, const Snapshot& after);
// An attribute's text cut to its first 120 characters; nothing when it cannot be read.
std::optional<QString> attributeText(AccessibleElement& element, const QString& name);

} // namespace AXPress
