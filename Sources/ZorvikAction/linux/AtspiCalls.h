#pragma once

#include <QString>
#include <QStringList>

#include <atspi/atspi.h>

#include <optional>

// Small wrappers over libatspi requests; call them on the accessibility session's thread only.
namespace AtspiCalls {

// Takes ownership of a string from libatspi.
std::optional<QString> takeText(gchar* text, GError* error);
bool hasState(AtspiAccessible* object, AtspiStateType state);
bool isPassword(AtspiAccessible* object);
std::optional<qint32> processId(AtspiAccessible* object);
// The element's actions in the action layer's vocabulary ("AXPress" for a press, click or toggle).
std::optional<QStringList> actionNames(AtspiAccessible* object);
bool perform(AtspiAccessible* object, const QString& action);
// "AXValue", "AXTitle", "AXDescription", "AXFocused" or "AXSelected" as text; never a password's value.
std::optional<QString> attribute(AtspiAccessible* object, const QString& name);
bool isValueSettable(AtspiAccessible* object);
bool setValue(AtspiAccessible* object, const QString& value);

} // namespace AtspiCalls
