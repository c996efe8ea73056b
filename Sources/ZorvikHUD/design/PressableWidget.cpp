#include "ZorvikHUD/design/PressableWidget.h"

#include <QAccessibleWidget>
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

QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    if (auto* pressable = dynamic_cast<PressableWidget*>(widget))
        return new AccessiblePressable(widget, pressable);
    return nullptr;
}

} // namespace

void PressableWidget::install()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

bool PressableWidget::perform(const std::function<void()>& action)
{
    if (!action)
        return false;
    const std::function<void()> copy = action;
    copy();
    return true;
}
