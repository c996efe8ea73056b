// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/AccessibleElement.h"
#include "ZorvikPlatform/linux/AtspiSession.h"

#include <chrono>
#include <functional>
#include <memory>

// An element of another application's AT-SPI tree. Every request runs on the session's thread within the
// time budget of the question that found the element; once that is spent, requests fail at once.
class AtspiElement final : public AccessibleElement {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // A reference found on the session's thread, not yet wrapped.
    struct Found {
        AtspiSession::Ref object;
        bool password = false;
    };

    AtspiElement(std::shared_ptr<AtspiSession> session, Found found, Deadline deadline);

    // On the session's thread: wraps a reference the caller holds (taking it over).
    static std::optional<Found> adopt(const std::shared_ptr<AtspiSession>& session, AtspiAccessible* object);

    std::optional<qint32> processId() override;
    std::optional<QStringList> actionNames() override;
    bool perform(const QString& action) override;
    std::optional<QString> attribute(const QString& name) override;
    std::shared_ptr<AccessibleElement> parent() override;
    std::optional<std::vector<std::shared_ptr<AccessibleElement>>> children(int limit) override;
    bool isValueSettable() override;
    bool setValue(const QString& value) override;

private:
    template<class T> std::optional<T> ask(std::function<T(AtspiAccessible*)> question);

    std::shared_ptr<AtspiSession> session;
    AtspiSession::Ref object;
    bool password;
    Deadline deadline;
};
