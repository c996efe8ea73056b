// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Reads one record from the brain's JSON, field by field. A field is either required (missing, null or of
// the wrong type fails the whole record), strict (missing or null is absent, the wrong type fails the record)
// or lenient (anything unusable gives the default; never fails the record). Keys match exactly; keys a record
// does not ask for are ignored. A value that is not an object fails at once.
class JsonRecord {
public:
    explicit JsonRecord(const QJsonValue& value);

    bool failed() const { return broken; }

    QString requiredString(QStringView key);
    bool requiredBool(QStringView key);

    std::optional<QString> strictString(QStringView key);
    std::optional<double> strictNumber(QStringView key);

    QString lenientString(QStringView key, const QString& fallback = {}) const;
    std::optional<QString> lenientOptionalString(QStringView key) const;
    double lenientNumber(QStringView key, double fallback) const;
    std::optional<double> lenientOptionalNumber(QStringView key) const;
    bool lenientBool(QStringView key, bool fallback) const;
    std::optional<bool> lenientOptionalBool(QStringView key) const;

    // Lists of records are read all or nothing: one element that fails to read fails the list.
    template<typename Record> std::optional<QList<Record>> lenientList(QStringView key) const
    {
        return list<Record>(object.value(key));
    }

    template<typename Record> QList<Record> requiredList(QStringView key)
    {
        std::optional<QList<Record>> records = list<Record>(object.value(key));
        if (!records) {
            broken = true;
            return {};
        }
        return *records;
    }

    template<typename Record> static std::optional<QList<Record>> list(const QJsonValue& value)
    {
        if (!value.isArray())
            return std::nullopt;
        const QJsonArray array = value.toArray();
        QList<Record> records;
        records.reserve(array.size());
        for (const QJsonValue& element : array) {
            std::optional<Record> record = Record::read(element);
            if (!record)
                return std::nullopt;
            records.append(std::move(*record));
        }
        return records;
    }

private:
    QJsonObject object;
    bool broken;
};
