// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/linux/AtspiElement.h"

#include "ZorvikAction/linux/AtspiCalls.h"

// Turns the methods of an element into questions that `ask` runs on the session's thread, and a
// missing answer into nothing, false or null. Whether the element is a password field is settled
// once, in `adopt`, so reading or setting its value and listing its children end here without a
// request. Elements reached through `parent` and `children` inherit the deadline, so a whole walk
// shares one budget.
AtspiElement::AtspiElement(std::shared_ptr<AtspiSession> session, Found found, Deadline deadline)
    : session(std::move(session))
    , object(std::move(found.object))
    , password(found.password)
    , deadline(deadline)
{
}

// The password role is read here, while still on the session's thread; a role that cannot be read
// counts as a password's.
std::optional<AtspiElement::Found> AtspiElement::adopt(
    const std::shared_ptr<AtspiSession>& session, AtspiAccessible* object)
{
    if (!object)
        return std::nullopt;
    return Found {AtspiSession::Ref(session, object), AtspiCalls::isPassword(object)};
}

template<class T> std::optional<T> AtspiElement::ask(std::function<T(AtspiAccessible*)> question)
{
    // What is left of the budget, not a fresh one: 2900 ms into a budget of 3000 ms, a question
    // gets 100 ms.
    const auto left = std::chrono::duration_cast<AtspiSession::Timeout>(deadline - std::chrono::steady_clock::now());
    // The question may outlive this element when it times out, so it holds a reference of its own; the
    // count may be raised on any thread, but is dropped on the session's.
    AtspiAccessible* raw = static_cast<AtspiAccessible*>(g_object_ref(object.get()));
    AtspiSession::Ref held(session, raw);
    auto shared = std::make_shared<AtspiSession::Ref>(std::move(held));
    return session->call<T>([shared, question = std::move(question)] { return question(shared->get()); }, left);
}

std::optional<qint32> AtspiElement::processId()
{
    // `ask` adds an optional of its own for "no answer"; this folds it together with "answered
    // with nothing".
    return ask<std::optional<qint32>>(AtspiCalls::processId).value_or(std::nullopt);
}

std::optional<QStringList> AtspiElement::actionNames()
{
    return ask<std::optional<QStringList>>(AtspiCalls::actionNames).value_or(std::nullopt);
}

bool AtspiElement::perform(const QString& action)
{
    return ask<bool>([action](AtspiAccessible* o) { return AtspiCalls::perform(o, action); }).value_or(false);
}

std::optional<QString> AtspiElement::attribute(const QString& name)
{
    if (password && name == u"AXValue")
        return std::nullopt;
    return ask<std::optional<QString>>([name](AtspiAccessible* o) {
        return AtspiCalls::attribute(o, name);
    }).value_or(std::nullopt);
}

std::shared_ptr<AccessibleElement> AtspiElement::parent()
{
    // Captures the session, not `this`, because the question may still run after the element is
    // gone.
    auto found = ask<std::optional<Found>>([session = session](AtspiAccessible* o) {
        GError* error = nullptr;
        AtspiAccessible* up = atspi_accessible_get_parent(o, &error);
        if (error) {
            g_error_free(error);
            if (up)
                g_object_unref(up);
            return std::optional<Found>();
        }
        return adopt(session, up);
    });
    if (!found || !*found)
        return nullptr;
    return std::make_shared<AtspiElement>(session, std::move(**found), deadline);
}

std::optional<std::vector<std::shared_ptr<AccessibleElement>>> AtspiElement::children(int limit)
{
    // A password field's insides are never walked.
    if (password)
        return std::vector<std::shared_ptr<AccessibleElement>>();
    using List = std::optional<std::vector<Found>>;
    auto found = ask<List>([session = session, limit](AtspiAccessible* o) {
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(o, &error);
        if (error) {
            g_error_free(error);
            return List();
        }
        std::vector<Found> children;
        // With 500 children and a limit of 200, the first 200 are fetched.
        for (gint i = 0; i < std::min(count, gint(limit)); ++i) {
            GError* childError = nullptr;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(o, i, &childError);
            if (childError)
                g_error_free(childError);
            // A child that came with an error is skipped, and its reference, which `adopt` did not
            // take over, is dropped here.
            if (auto adopted = adopt(session, childError ? nullptr : child))
                children.push_back(std::move(*adopted));
            else if (child)
                g_object_unref(child);
        }
        return List(std::move(children));
    });
    // Failing to list the children gives nothing; an element without children gives an empty list.
    if (!found || !*found)
        return std::nullopt;
    std::vector<std::shared_ptr<AccessibleElement>> children;
    for (Found& child : **found)
        children.push_back(std::make_shared<AtspiElement>(session, std::move(child), deadline));
    return children;
}

bool AtspiElement::isValueSettable()
{
    return !password && ask<bool>(AtspiCalls::isValueSettable).value_or(false);
}

bool AtspiElement::setValue(const QString& value)
{
    return !password
        && ask<bool>([value](AtspiAccessible* o) { return AtspiCalls::setValue(o, value); }).value_or(false);
}
