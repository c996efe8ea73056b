// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringList>

#include <atspi/atspi.h>

#include <chrono>
#include <optional>
#include <vector>

// Small wrappers over libatspi requests; call them on the accessibility session's thread only.
namespace AtspiCalls {

using Deadline = std::chrono::steady_clock::time_point;

// Drops a reference from libatspi when it goes out of scope.
template<class T> struct Owned {
    T* object;
    ~Owned()
    {
        if (object)
            g_object_unref(object);
    }
    explicit operator bool() const { return object != nullptr; }
};

bool pastDeadline(Deadline deadline);
// The application element of a process, with a reference for the caller; nothing when it has none.
AtspiAccessible* applicationOf(qint32 pid);
// The children of an element, each with a reference; `release` drops them.
std::vector<AtspiAccessible*> childrenOf(AtspiAccessible* object);
void release(std::vector<AtspiAccessible*>& objects);
// The element with keyboard focus under `application` (with a reference for the caller), looking at no more
// than `limit` elements and giving up at `deadline`; nothing when none has it.
AtspiAccessible* focusedIn(AtspiAccessible* application, int limit, Deadline deadline);

// Takes ownership of a string from libatspi.
std::optional<QString> takeText(gchar* text, GError* error);
// The text of an element with a text interface, cut off at a megabyte (a document's text is not a field's
// value); nothing when it has no text. Callers keep passwords away from it.
std::optional<QString> textOf(AtspiAccessible* object);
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
