// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/linux/AtspiAccessibilityTree.h"

#include "ZorvikAction/linux/AtspiCalls.h"
#include "ZorvikAction/linux/AtspiElement.h"

#include <QCoreApplication>

#include <cmath>
#include <vector>

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Looks up accessible elements of another process by pid: the one under a point, the application
// itself or the focused one. Each lookup hands a question to `find`, which runs it through the
// session within one time budget and wraps the answer as an `AtspiElement`. A question must return
// a reference of its own or null, because `find` drops the application once it has been asked.
// Here the first showing frame that contains the point is the start, and the descent keeps one
// reference, to the deepest element so far, which is also the answer when time runs out.
AtspiAccessible* deepestAt(AtspiAccessible* application, QPoint point, Deadline deadline)
{
    std::vector<AtspiAccessible*> frames = AtspiCalls::childrenOf(application);
    AtspiAccessible* hit = nullptr;
    for (AtspiAccessible* frame : frames) {
        if (AtspiCalls::pastDeadline(deadline))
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
        // After an error the pointer is freed but still not null, so it serves purely as a flag
        // here.
        if (inside && !error) {
            // Takes its own reference, as the list is released before the descent.
            hit = static_cast<AtspiAccessible*>(g_object_ref(frame));
            break;
        }
    }
    AtspiCalls::release(frames);
    // Some toolkits answer with the direct child under the point only: go down until nothing is deeper.
    for (int depth = 0; hit && depth < 64 && !AtspiCalls::pastDeadline(deadline); ++depth) {
        AtspiComponent* component = atspi_accessible_get_component_iface(hit);
        if (!component)
            break;
        GError* error = nullptr;
        AtspiAccessible* deeper
            = atspi_component_get_accessible_at_point(component, point.x(), point.y(), ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        if (error)
            g_error_free(error);
        // An element that answers with itself ends the descent; that answer carries a second
        // reference, dropped here while `hit` keeps its own.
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
    // Taken before the call, so any wait before the question starts uses up the same budget.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    auto found = session->call<std::optional<AtspiElement::Found>>(
        [session = session, pid, deadline, question = std::move(question)] {
            AtspiAccessible* app = AtspiCalls::applicationOf(pid);
            if (!app)
                return std::optional<AtspiElement::Found>();
            // Once the caller has given up, the rest of the walk is of no use to anyone.
            AtspiAccessible* answer = question(app, deadline);
            g_object_unref(app);
            return AtspiElement::adopt(session, answer);
        },
        budget);
    // Two layers: the outer is empty when the call gave no result, the inner when there was no
    // application or no element.
    if (!found || !*found)
        return nullptr;
    return std::make_shared<AtspiElement>(session, std::move(**found), deadline);
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::elementAt(QPointF point, qint32 ownerPid)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return nullptr;
    // Floor rather than a plain cast, which rounds toward zero: x = -0.5 on a screen left of the
    // primary becomes -1, not 0.
    const QPoint at(int(std::floor(point.x())), int(std::floor(point.y())));
    return find(ownerPid, [at](AtspiAccessible* app, Deadline deadline) { return deepestAt(app, at, deadline); });
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::application(qint32 pid)
{
    return find(pid, [](AtspiAccessible* app, Deadline) { return static_cast<AtspiAccessible*>(g_object_ref(app)); });
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::focusedElement(qint32 pid)
{
    return find(pid,
        [](AtspiAccessible* app, Deadline deadline) { return AtspiCalls::focusedIn(app, focusSearchLimit, deadline); });
}
