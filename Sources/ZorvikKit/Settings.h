// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;

// The user defaults: QSettings of organisation and application "Zorvik", with the keys the system names
// ("ZorvikHoldShortcut", …). Safe to use from any thread. Tests use the in-memory form.
class Settings {
public:
    enum class Storage { User, Memory };

    explicit Settings(Storage storage = Storage::User);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    QVariant value(const QString& key) const;
    // The stored value when it is text (or a number or flag, as text); nothing otherwise.
    std::optional<QString> string(const QString& key) const;
    // The stored flag; `fallback` when absent or not a flag.
    bool boolean(const QString& key, bool fallback = false) const;
    std::optional<QDateTime> dateTime(const QString& key) const;
    bool contains(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Told once, the first time a change cannot be written to disk (a read-only home, a full disk), with the
    // file it was meant for; on the thread that made the change. The change still holds until the process ends.
    void onSaveFailed(std::function<void(const QString& file)> handler);

private:
    // Called with the lock released after a change has been written.
    void reportSaveFailure(bool failed, const QString& file);

    mutable std::mutex lock;
    std::function<void(const QString&)> saveFailedHandler;
    bool saveFailureReported = false;
    std::unique_ptr<QSettings> stored; // User storage
    QVariantMap memory; // Memory storage
};
