// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/Settings.h"

#include <QDateTime>
#include <QSettings>

#include <utility>

// Keeps key-value settings in a QSettings store or in a map in memory; whether `stored` is null
// picks between them in every later call. The typed reads take what value() returns and narrow it
// by type. A change is written under the lock, and its outcome is carried out of the locked block
// so that reportSaveFailure() can take the lock again.
Settings::Settings(Storage storage)
{
    if (storage == Storage::User)
        stored = std::make_unique<QSettings>(QStringLiteral("Zorvik"), QStringLiteral("Zorvik"));
}

// Defined here because unique_ptr needs the full QSettings type to delete it, and the header only
// forward declares that class.
Settings::~Settings() = default;

QVariant Settings::value(const QString& key) const
{
    std::lock_guard guard(lock);
    return stored ? stored->value(key) : memory.value(key);
}

std::optional<QString> Settings::string(const QString& key) const
{
    const QVariant v = value(key);
    // An absent key gives an invalid variant and lands in the default case, as do dates and lists.
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return std::nullopt;
    }
}

bool Settings::boolean(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // The file store reads flags back as text.
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        // Only these exact spellings count as flags: "1" or "True" gives the fallback.
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return fallback;
}

std::optional<QDateTime> Settings::dateTime(const QString& key) const
{
    const QVariant v = value(key);
    // A date held as text is not parsed; it gives nothing.
    if (v.typeId() == QMetaType::QDateTime && v.toDateTime().isValid())
        return v.toDateTime();
    return std::nullopt;
}

bool Settings::contains(const QString& key) const
{
    std::lock_guard guard(lock);
    return stored ? stored->contains(key) : memory.contains(key);
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    bool failed = false;
    QString file;
    {
        std::lock_guard guard(lock);
        if (!stored) {
            memory.insert(key, value);
            return;
        }
        stored->setValue(key, value);
        // Forces the write now, so that status() below can tell whether this change reached the
        // file.
        stored->sync();
        failed = stored->status() != QSettings::NoError;
        file = stored->fileName();
    }
    reportSaveFailure(failed, file);
}

void Settings::remove(const QString& key)
{
    bool failed = false;
    QString file;
    {
        std::lock_guard guard(lock);
        if (!stored) {
            memory.remove(key);
            return;
        }
        stored->remove(key);
        stored->sync();
        failed = stored->status() != QSettings::NoError;
        file = stored->fileName();
    }
    reportSaveFailure(failed, file);
}

void Settings::onSaveFailed(std::function<void(const QString& file)> handler)
{
    std::lock_guard guard(lock);
    saveFailedHandler = std::move(handler);
}

void Settings::reportSaveFailure(bool failed, const QString& file)
{
    std::function<void(const QString&)> handler;
    {
        std::lock_guard guard(lock);
        // The exchange comes last so that only a failure with a handler in place uses up the
        // single report; one that happens before a handler is set leaves it available.
        if (!failed || !saveFailedHandler || std::exchange(saveFailureReported, true))
            return;
        // The copy lets the handler run unlocked, so it may itself read or change settings without
        // deadlocking on this mutex.
        handler = saveFailedHandler;
    }
    handler(file);
}
