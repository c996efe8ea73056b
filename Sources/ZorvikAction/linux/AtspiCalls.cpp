// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/linux/AtspiCalls.h"

#include "ZorvikKit/Text.h"

namespace AtspiCalls {

namespace {

// Texts longer than this are not read whole (a document's text is not a field's value).
constexpr gint textLimit = 1 << 20;

// Translates an application's action name into the action layer's vocabulary, ignoring case; a
// name it does not know keeps its own spelling. `actionNames` and `perform` both go through it, so
// a name that was listed finds the same action again: "Click" becomes "AXPress", while "Expand"
// stays "Expand".
QString pressName(const QString& name)
{
    const QString lower = Text::lowercased(name);
    if (lower == u"press" || lower == u"click" || lower == u"toggle")
        return QStringLiteral("AXPress");
    if (lower == u"showmenu" || lower == u"show menu")
        return QStringLiteral("AXShowMenu");
    return name;
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Depth first through what is showing, to the element with keyboard focus; a password field is a leaf.
AtspiAccessible* focusedBelow(AtspiAccessible* object, int depth, int& budget, Deadline deadline);

} // namespace

// An error wins over whatever text came with it, and both are freed here. An empty string is an
// answer and comes back as an empty QString; a null pointer without an error is no answer.
std::optional<QString> takeText(gchar* text, GError* error)
{
    if (error) {
        g_error_free(error);
        g_free(text);
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

std::optional<QString> textOf(AtspiAccessible* object)
{
    Owned<AtspiText> text {atspi_accessible_get_text_iface(object)};
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    // The count is in characters, not bytes, and so is the range asked for below: a text of
    // 1,500,000 characters is read up to character 1,048,576.
    const gint count = atspi_text_get_character_count(text.object, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return takeText(atspi_text_get_text(text.object, 0, std::min(count, textLimit), &error), error);
}

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    Owned<AtspiStateSet> states {atspi_accessible_get_state_set(object)};
    return states && atspi_state_set_contains(states.object, state);
}

bool isPassword(AtspiAccessible* object)
{
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (error) {
        g_error_free(error);
        // A role that cannot be read might be a password's: treat it as one.
        return true;
    }
    return role == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<qint32> processId(AtspiAccessible* object)
{
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(object, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    // Zero names no process, and a number above 2,147,483,647 would turn negative in the cast.
    if (pid == 0 || pid > guint(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(pid);
}

std::optional<QStringList> actionNames(AtspiAccessible* object)
{
    Owned<AtspiAction> action {atspi_accessible_get_action_iface(object)};
    // An element without an action interface has no actions, which is an answer of its own: an
    // empty list, not nothing.
    if (!action)
        return QStringList();
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(action.object, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    QStringList names;
    for (gint i = 0; i < count; ++i) {
        GError* nameError = nullptr;
        gchar* name = atspi_action_get_action_name(action.object, i, &nameError);
        // Different names may translate to the same one: an element with "press" and "click" lists
        // "AXPress" once.
        const QString translated = pressName(takeText(name, nameError).value_or(QString()));
        if (!names.contains(translated))
            names.append(translated);
    }
    return names;
}

// Runs the first action whose translated name equals `action`, and that one alone: when it fails,
// a later action with the same translation is not tried. False also covers an element without
// actions and a name that matches none.
bool perform(AtspiAccessible* object, const QString& action)
{
    Owned<AtspiAction> actions {atspi_accessible_get_action_iface(object)};
    if (!actions)
        return false;
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(actions.object, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    for (gint i = 0; i < count; ++i) {
        GError* nameError = nullptr;
        gchar* name = atspi_action_get_action_name(actions.object, i, &nameError);
        if (pressName(takeText(name, nameError).value_or(QString())) != action)
            continue;
        GError* doError = nullptr;
        const gboolean done = atspi_action_do_action(actions.object, i, &doError);
        if (doError) {
            g_error_free(doError);
            return false;
        }
        return done;
    }
    return false;
}

std::optional<QString> attribute(AtspiAccessible* object, const QString& name)
{
    // libatspi keeps what it read, and applications send no changes to a client without event listeners:
    // read afresh, or a press would seem to change nothing.
    atspi_accessible_clear_cache(object);
    GError* error = nullptr;
    if (name == u"AXTitle")
        return takeText(atspi_accessible_get_name(object, &error), error);
    if (name == u"AXDescription")
        return takeText(atspi_accessible_get_description(object, &error), error);
    if (name == u"AXFocused")
        return flag(hasState(object, ATSPI_STATE_FOCUSED));
    if (name == u"AXSelected")
        return flag(hasState(object, ATSPI_STATE_SELECTED));
    if (name == u"AXRole")
        return takeText(atspi_accessible_get_role_name(object, &error), error);
    // The password check comes before every way of reading the value below.
    if (name != u"AXValue" || isPassword(object))
        return std::nullopt;
    // The first kind of value the element has decides: text, then number, then check mark. A
    // number is written out plainly, so 42.0 reads "42".
    if (auto text = textOf(object))
        return text;
    if (Owned<AtspiValue> value {atspi_accessible_get_value_iface(object)}) {
        const double current = atspi_value_get_current_value(value.object, &error);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        return QString::number(current);
    }
    // An element that cannot be checked has no value at all, rather than a "0" that would look
    // like an empty check box.
    if (hasState(object, ATSPI_STATE_CHECKABLE))
        return flag(hasState(object, ATSPI_STATE_CHECKED));
    return std::nullopt;
}

bool isValueSettable(AtspiAccessible* object)
{
    if (isPassword(object) || !hasState(object, ATSPI_STATE_EDITABLE))
        return false;
    Owned<AtspiEditableText> editable {atspi_accessible_get_editable_text_iface(object)};
    return bool(editable);
}

bool setValue(AtspiAccessible* object, const QString& value)
{
    if (!isValueSettable(object))
        return false;
    Owned<AtspiEditableText> editable {atspi_accessible_get_editable_text_iface(object)};
    GError* error = nullptr;
    const gboolean done = atspi_editable_text_set_text_contents(editable.object, value.toUtf8().constData(), &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return done;
}

bool pastDeadline(Deadline deadline)
{
    return std::chrono::steady_clock::now() >= deadline;
}

// Process ids come from the bus, so no application is asked anything here.
AtspiAccessible* applicationOf(qint32 pid)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AtspiAccessible* found = nullptr;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    if (error)
        g_error_free(error);
    // Ends at the first match, whose reference passes to the caller; the applications passed over
    // are dropped on the way. A process id that could not be read is an empty optional, which
    // equals no `pid`.
    for (gint i = 0; !found && i < count; ++i) {
        GError* childError = nullptr;
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &childError);
        if (childError)
            g_error_free(childError);
        if (!app)
            continue;
        if (processId(app) == pid)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    if (found)
        atspi_accessible_clear_cache(found);
    return found;
}

// A count that cannot be read gives an empty list, and a child that cannot be had is left out, so
// an index here need not be the child's index in the application.
std::vector<AtspiAccessible*> childrenOf(AtspiAccessible* object)
{
    std::vector<AtspiAccessible*> children;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(object, &error);
    if (error) {
        g_error_free(error);
        return children;
    }
    for (gint i = 0; i < count; ++i) {
        GError* childError = nullptr;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &childError);
        if (childError)
            g_error_free(childError);
        if (child)
            children.push_back(child);
    }
    return children;
}

void release(std::vector<AtspiAccessible*>& objects)
{
    for (AtspiAccessible* object : objects)
        g_object_unref(object);
    objects.clear();
}

AtspiAccessible* focusedIn(AtspiAccessible* application, int limit, Deadline deadline)
{
    // `limit` is this function's own copy, and the whole recursion counts it down by reference: it
    // bounds the elements visited in total, not per branch.
    return focusedBelow(application, 0, limit, deadline);
}

namespace {

AtspiAccessible* focusedBelow(AtspiAccessible* object, int depth, int& budget, Deadline deadline)
{
    // With a limit of 1 just the root is examined: the count drops to 0 for it and to -1 for its
    // first child. Once it is below zero, the calls still to come return at once. Depth 32 is the
    // last level looked at.
    if (--budget < 0 || depth > 32 || pastDeadline(deadline))
        return nullptr;
    // The root at depth 0 is the application itself, never an answer. This test stands before the
    // password test so that a focused password field is still found. The extra reference is the
    // caller's, since `release` drops the one from `childrenOf`.
    if (depth > 0 && hasState(object, ATSPI_STATE_FOCUSED))
        return static_cast<AtspiAccessible*>(g_object_ref(object));
    if (isPassword(object))
        return nullptr;
    std::vector<AtspiAccessible*> children = childrenOf(object);
    AtspiAccessible* found = nullptr;
    for (AtspiAccessible* child : children) {
        // The application's direct children are entered whether showing or not; from the next
        // level on, what is not showing is skipped with everything under it.
        if (depth > 0 && !hasState(child, ATSPI_STATE_SHOWING))
            continue;
        if ((found = focusedBelow(child, depth + 1, budget, deadline)))
            break;
    }
    release(children);
    return found;
}

} // namespace

} // namespace AtspiCalls
