// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/linux/AtspiStatusWatch.h"

#include "ZorvikKit/Main.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace {

// Calls back when the session bus reports a change of the accessibility IsEnabled property.
// start() replaces any earlier receiver with a new one, moves it to the application's thread and
// subscribes it there; stop() or destruction hands it to release(), which undoes both through
// Main::run.
const QString service = QStringLiteral("org.a11y.Bus");
const QString path = QStringLiteral("/org/a11y/bus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString changedSignal = QStringLiteral("PropertiesChanged");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("IsEnabled");

} // namespace

// Lives on the main thread, where the bus delivers the signal.
class AtspiStatusWatch::Receiver : public QObject {
    Q_OBJECT

public:
    explicit Receiver(std::function<void()> changed)
        : changed(std::move(changed))
    {
    }

    bool subscribe()
    {
        return QDBusConnection::sessionBus().connect(service, path, propertiesInterface, changedSignal, this,
            SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

    void unsubscribe()
    {
        // QtDBus removes a connection only when given the same arguments as connect(), so keep the
        // two calls alike.
        QDBusConnection::sessionBus().disconnect(service, path, propertiesInterface, changedSignal, this,
            SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& values, const QStringList& invalidated)
    {
        // A service may send the new value or merely list the property as invalidated; both count.
        // The callback gets no value.
        if (interface == statusInterface && (values.contains(enabledProperty) || invalidated.contains(enabledProperty)))
            changed();
    }

private:
    std::function<void()> changed;
};

namespace {

void release(AtspiStatusWatch::Receiver* receiver)
{
    if (!receiver)
        return;
    // Unsubscribed and deleted on the main thread, where it receives.
    Main::run([receiver] {
        receiver->unsubscribe();
        delete receiver;
    });
}

} // namespace

AtspiStatusWatch::AtspiStatusWatch()
    : receiver(nullptr, release)
{
}

AtspiStatusWatch::~AtspiStatusWatch() = default;

void AtspiStatusWatch::start(std::function<void()> changed)
{
    stop();
    auto* created = new Receiver(std::move(changed));
    // Must happen on the thread that created the object, and before subscribing, so the slot runs
    // on the main thread.
    if (auto* app = QCoreApplication::instance())
        created->moveToThread(app->thread());
    receiver.reset(created);
    // The raw pointer relies on this running before the deletion queued by release(). The result
    // is ignored: if subscribing fails, `changed` is never called.
    Main::run([created] { created->subscribe(); });
}

void AtspiStatusWatch::stop()
{
    receiver.reset();
}

#include "AtspiStatusWatch.moc"
