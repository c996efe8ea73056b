// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/AccessibleElement.h"

#include <QHash>

#include <atomic>
#include <functional>

// An accessibility element built by a test: attributes, actions, a parent and children, a writable value.
// Counts the attribute reads it answers.
class FakeElement final : public AccessibleElement, public std::enable_shared_from_this<FakeElement> {
public:
    std::optional<qint32> pid = 1234;
    std::optional<QStringList> actions = QStringList();
    QHash<QString, QString> attributes;
    std::optional<QStringList> unreadableAttributes;
    bool childrenReadable = true;
    bool settable = false;
    bool acceptsValue = true;
    // What "AXValue" reads after a write, when it should differ from what was written.
    std::optional<QString> readBackAfterWrite;
    bool pressSucceeds = true;
    // Runs on a successful press, for example to change attributes.
    std::function<void(FakeElement&)> onPress;

    static std::shared_ptr<FakeElement> make(QHash<QString, QString> attributes = {});
    // Makes `child` one of this element's children and this element its parent.
    std::shared_ptr<FakeElement> adopt(std::shared_ptr<FakeElement> child);

    int attributeReads() const { return reads; }
    QStringList performed() const { return presses; }

    std::optional<qint32> processId() override;
    std::optional<QStringList> actionNames() override;
    bool perform(const QString& action) override;
    std::optional<QString> attribute(const QString& name) override;
    std::shared_ptr<AccessibleElement> parent() override;
    std::optional<std::vector<std::shared_ptr<AccessibleElement>>> children(int limit) override;
    bool isValueSettable() override;
    bool setValue(const QString& value) override;

private:
    std::weak_ptr<FakeElement> up;
    std::vector<std::shared_ptr<FakeElement>> down;
    std::atomic<int> reads {0};
    QStringList presses;
};
