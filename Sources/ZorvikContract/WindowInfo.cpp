// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/WindowInfo.h"

#include "ZorvikContract/ContextJson.h"

// Writes a window's title and frame to JSON and reads them back, failing as a whole when a present
// frame cannot be converted in either direction. An absent title or frame is no failure.
std::optional<QJsonObject> WindowInfo::toJson() const
{
    QJsonObject object;
    ContextJson::insert(object, QStringLiteral("title"), title);
    if (frame) {
        const auto written = frame->toJson();
        // Dropping just the frame here would make an unwritable one look like a window without a
        // frame.
        if (!written)
            return std::nullopt;
        object.insert(QStringLiteral("frame"), *written);
    }
    return object;
}

std::optional<WindowInfo> WindowInfo::fromJson(const QJsonObject& object)
{
    const auto title = ContextJson::optionalString(object, QStringLiteral("title"));
    const auto frame = ContextJson::optionalObject(object, QStringLiteral("frame"));
    // These test the outer optionals, which report unreadable values; the inner ones may be empty.
    if (!title || !frame)
        return std::nullopt;
    WindowInfo info {*title, std::nullopt};
    if (*frame) {
        info.frame = Rect::fromJson(**frame);
        if (!info.frame)
            return std::nullopt;
    }
    return info;
}

bool operator==(const WindowInfo& a, const WindowInfo& b)
{
    return ContextJson::sameText(a.title, b.title) && a.frame == b.frame;
}
