// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/PressableWidget.h"

#include <QAccessibleWidget>
#include <QSet>
#include <QWidget>

#include <mutex>

namespace {

class AccessiblePressable : public QAccessibleWidget {
public:
    AccessiblePressable(QWidget* widget, PressableWidget* pressable)
        : QAccessibleWidget(widget, pressable->accessibleRole())
        , pressable(pressable)
    {
    }

    QAccessible::Role role() const override { return pressable->accessibleRole(); }

    QStringList actionNames() const override
    {
        if (pressable->accessibleRole() == QAccessible::Button)
            return {pressAction()};
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction())
            pressable->accessibilityPerformPress();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    PressableWidget* pressable;
};

std::mutex classesLock;
QSet<QString> pressableClasses;

// Asked about every object that assistive technology meets, once per class of its hierarchy. Only objects of
// our own pressable classes are touched: the web engine's objects come from code built without run-time type
// information, which a dynamic_cast (or any check of the object's type) cannot read.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    {
        std::lock_guard guard(classesLock);
        if (!pressableClasses.contains(className))
            return nullptr;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    if (auto* pressable = dynamic_cast<PressableWidget*>(widget))
        return new AccessiblePressable(widget, pressable);
    return nullptr;
}

} // namespace

void PressableWidget::install(const QMetaObject& widgetClass)
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
    std::lock_guard guard(classesLock);
    pressableClasses.insert(QString::fromLatin1(widgetClass.className()));
}

bool PressableWidget::perform(const std::function<void()>& action)
{
    if (!action)
        return false;
    const std::function<void()> copy = action;
    copy();
    return true;
}
