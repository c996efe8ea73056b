// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/ContextSnapshot.h"

#include "ZorvikContract/ContextJson.h"

#include <cmath>

namespace {

// Assembles the whole context record from its parts' own toJson() and fromJson(), and converts
// between calendar times and seconds since a fixed reference date. Reading checks the required
// keys first and then passes the optional parts through readPart(), so a single malformed part
// fails the whole snapshot. Writing fails as a whole too, when the capture time is not finite or
// the window cannot be written. The reference date is built once, on first use.
const QDateTime& referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

// Reads an optional nested record: absent when missing or null, nothing when it fails.
template<class Record> bool readPart(const QJsonObject& object, const QString& key, std::optional<Record>& into)
{
    const auto part = ContextJson::optionalObject(object, key);
    if (!part)
        return false;
    // `into` is left as it was, which is absent for the fresh snapshot that fromJson() passes in.
    if (!*part)
        return true;
    into = Record::fromJson(**part);
    return into.has_value();
}

} // namespace

double ContextSnapshot::secondsSinceReference(const QDateTime& time)
{
    // The subtraction is done in whole milliseconds, and only the difference becomes a double: one
    // and a half seconds after the reference is 1500 / 1000.0 = 1.5. Earlier times come out
    // negative.
    return double(time.toMSecsSinceEpoch() - referenceDate().toMSecsSinceEpoch()) / 1000.0;
}

QDateTime ContextSnapshot::dateTime(double seconds)
{
    // Rounds to the nearest millisecond, so a product that lands just below a whole number is not
    // cut to the one before; finer fractions are lost.
    return referenceDate().addMSecs(std::llround(seconds * 1000.0));
}

std::optional<QJsonObject> ContextSnapshot::toJson() const
{
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(capturedAt))
        return std::nullopt;
    QJsonObject object {{QStringLiteral("capturedAt"), capturedAt},
        {QStringLiteral("permissions"), permissions.toJson()},
        {QStringLiteral("screenshotAvailable"), screenshotAvailable}};
    if (frontApp)
        object.insert(QStringLiteral("frontApp"), frontApp->toJson());
    if (window) {
        const auto written = window->toJson();
        // Leaving the window out here would make a failed write look like a snapshot without a
        // window.
        if (!written)
            return std::nullopt;
        object.insert(QStringLiteral("window"), *written);
    }
    if (focus)
        object.insert(QStringLiteral("focus"), focus->toJson());
    if (selection)
        object.insert(QStringLiteral("selection"), selection->toJson());
    if (clipboard)
        object.insert(QStringLiteral("clipboard"), clipboard->toJson());
    return object;
}

std::optional<ContextSnapshot> ContextSnapshot::fromJson(const QJsonObject& object)
{
    ContextSnapshot snapshot;
    const auto capturedAt = ContextJson::number(object, QStringLiteral("capturedAt"));
    const auto screenshotAvailable = ContextJson::boolean(object, QStringLiteral("screenshotAvailable"));
    const QJsonValue permissions = object.value(QStringLiteral("permissions"));
    if (!capturedAt || !screenshotAvailable || !permissions.isObject())
        return std::nullopt;
    const auto permissionStatus = PermissionStatus::fromJson(permissions.toObject());
    if (!permissionStatus)
        return std::nullopt;
    snapshot.capturedAt = *capturedAt;
    snapshot.permissions = *permissionStatus;
    snapshot.screenshotAvailable = *screenshotAvailable;
    if (!readPart(object, QStringLiteral("frontApp"), snapshot.frontApp)
        || !readPart(object, QStringLiteral("window"), snapshot.window)
        || !readPart(object, QStringLiteral("focus"), snapshot.focus)
        || !readPart(object, QStringLiteral("selection"), snapshot.selection)
        || !readPart(object, QStringLiteral("clipboard"), snapshot.clipboard))
        return std::nullopt;
    return snapshot;
}

bool operator==(const ContextSnapshot& a, const ContextSnapshot& b)
{
    // AppInfo's own comparison is the defaulted one, which tells composed and decomposed names
    // apart. This one goes through sameText(), as the clipboard and focus records do.
    const auto sameApp = [](const std::optional<AppInfo>& x, const std::optional<AppInfo>& y) {
        if (!x || !y)
            return !x && !y;
        return ContextJson::sameText(x->name, y->name) && ContextJson::sameText(x->bundleID, y->bundleID)
            && x->pid == y->pid;
    };
    // Capture times must match exactly; there is no tolerance.
    return a.capturedAt == b.capturedAt && sameApp(a.frontApp, b.frontApp) && a.window == b.window && a.focus == b.focus
        && a.selection == b.selection && a.clipboard == b.clipboard && a.permissions == b.permissions
        && a.screenshotAvailable == b.screenshotAvailable;
}
