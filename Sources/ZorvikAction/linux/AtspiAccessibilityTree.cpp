#include "ZorvikAction/linux/AtspiAccessibilityTree.h"

#include "ZorvikAction/linux/AtspiCalls.h"
#include "ZorvikAction/linux/AtspiElement.h"

#include <QCoreApplication>

#include <cmath>
#include <vector>

namespace {

// The application element of a process, with a reference for the caller; nothing when it has none.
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
    for (gint i = 0; !found && i < count; ++i) {
        GError* childError = nullptr;
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &childError);
        if (childError)
            g_error_free(childError);
        if (!app)
            continue;
        if (AtspiCalls::processId(app) == pid)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    if (found)
        atspi_accessible_clear_cache(found);
    return found;
}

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

using Deadline = std::chrono::steady_clock::time_point;

bool pastDeadline(Deadline deadline)
{
    return std::chrono::steady_clock::now() >= deadline;
}

AtspiAccessible* deepestAt(AtspiAccessible* application, QPoint point, Deadline deadline)
{
    std::vector<AtspiAccessible*> frames = childrenOf(application);
    AtspiAccessible* hit = nullptr;
    for (AtspiAccessible* frame : frames) {
        if (pastDeadline(deadline))
            break;
        if (!AtspiCalls::hasState(frame, ATSPI_STATE_SHOWING))
            continue;
        AtspiComponent* component = atspi_accessible_get_component_iface(frame);
        if (!component)
            continue;
        GError* error = nullptr;
        const bool inside = atspi_component_contains(component, point.x(), point.y(), ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        if (error)
            g_error_free(error);
        if (inside && !error) {
            hit = static_cast<AtspiAccessible*>(g_object_ref(frame));
            break;
        }
    }
    release(frames);
    // Some toolkits answer with the direct child under the point only: go down until nothing is deeper.
    for (int depth = 0; hit && depth < 64 && !pastDeadline(deadline); ++depth) {
        AtspiComponent* component = atspi_accessible_get_component_iface(hit);
        if (!component)
            break;
        GError* error = nullptr;
        AtspiAccessible* deeper
            = atspi_component_get_accessible_at_point(component, point.x(), point.y(), ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        if (error)
            g_error_free(error);
        if (!deeper || deeper == hit) {
            if (deeper)
                g_object_unref(deeper);
            break;
        }
        g_object_unref(hit);
        hit = deeper;
    }
    return hit;
}

// Depth first through what is showing, to the element with keyboard focus; a password field is a leaf.
AtspiAccessible* focusedIn(AtspiAccessible* object, int depth, int& budget, Deadline deadline)
{
    if (--budget < 0 || depth > 32 || pastDeadline(deadline))
        return nullptr;
    if (depth > 0 && AtspiCalls::hasState(object, ATSPI_STATE_FOCUSED))
        return static_cast<AtspiAccessible*>(g_object_ref(object));
    if (AtspiCalls::isPassword(object))
        return nullptr;
    std::vector<AtspiAccessible*> children = childrenOf(object);
    AtspiAccessible* found = nullptr;
    for (AtspiAccessible* child : children) {
        if (depth > 0 && !AtspiCalls::hasState(child, ATSPI_STATE_SHOWING))
            continue;
        if ((found = focusedIn(child, depth + 1, budget, deadline)))
            break;
    }
    release(children);
    return found;
}

} // namespace

AtspiAccessibilityTree::AtspiAccessibilityTree(std::shared_ptr<AtspiSession> session)
    : session(std::move(session))
    , ownPid(qint32(QCoreApplication::applicationPid()))
{
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::find(qint32 pid, Question question)
{
    // A request into ourselves would wait on our own (possibly blocked) main thread.
    if (pid <= 0 || pid == ownPid || !session->isAvailable())
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    auto found = session->call<std::optional<AtspiElement::Found>>(
        [session = session, pid, deadline, question = std::move(question)] {
            AtspiAccessible* app = applicationOf(pid);
            if (!app)
                return std::optional<AtspiElement::Found>();
            // Once the caller has given up, the rest of the walk is of no use to anyone.
            AtspiAccessible* answer = question(app, deadline);
            g_object_unref(app);
            return AtspiElement::adopt(session, answer);
        },
        budget);
    if (!found || !*found)
        return nullptr;
    return std::make_shared<AtspiElement>(session, std::move(**found), deadline);
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::elementAt(QPointF point, qint32 ownerPid)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return nullptr;
    const QPoint at(int(std::floor(point.x())), int(std::floor(point.y())));
    return find(ownerPid, [at](AtspiAccessible* app, Deadline deadline) { return deepestAt(app, at, deadline); });
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::application(qint32 pid)
{
    return find(pid, [](AtspiAccessible* app, Deadline) { return static_cast<AtspiAccessible*>(g_object_ref(app)); });
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::focusedElement(qint32 pid)
{
    return find(pid, [](AtspiAccessible* app, Deadline deadline) {
        int left = focusSearchLimit;
        return focusedIn(app, 0, left, deadline);
    });
}
