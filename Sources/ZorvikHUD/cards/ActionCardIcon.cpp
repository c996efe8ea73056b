// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/ActionCardIcon.h"

#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/SymbolImages.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

namespace ActionCardIcon {
namespace {

// Turns an application id or an app word into the picture at the head of an action card. An app
// icon is found in steps: the id is checked, its .desktop file is looked up in the applications
// folders, the file's icon name is read, and that name is drawn through QIcon; the first step that
// fails ends the search with nothing. Symbols are drawn by SymbolImages. Both paths share one
// process-wide cache, which holds successful results only.
constexpr double symbolPoints = 15;
constexpr int appIconPixels = 64;

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> images;
    return images;
}

// An identifier from the brain names a file: only the characters of desktop-file ids, so it can never reach
// outside the applications folders.
bool isDesktopId(const QString& id)
{
    // A slash is refused anywhere and the first character may not be a dot or a hyphen, so "../x"
    // fails at once.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    return id.size() <= 255 && pattern.match(id).hasMatch();
}

std::optional<QString> iconNameOf(const QString& desktopFile)
{
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The match is on the bare key, so a translated "Icon[de]=" line is passed over, and an
        // Icon line in another group, such as a desktop action, does not count. An empty value
        // lets the search go on.
        if (inEntry && line.startsWith(QLatin1String("Icon="))) {
            const QString name = line.mid(5).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return std::nullopt;
}

std::optional<QString> desktopFileFor(const QString& id)
{
    // Qt lists the user's own folder ahead of the system ones, so a user's copy of an entry wins.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QString path = QDir(folder).filePath(id + QLatin1String(".desktop"));
        if (QFile::exists(path))
            return path;
    }
    return std::nullopt;
}

} // namespace

qsizetype cachedImages()
{
    return cache().size();
}

std::optional<QImage> installedAppIcon(const QString& bundleID)
{
    if (const auto cached = cache().constFind(bundleID); cached != cache().constEnd())
        return *cached;
    if (!isDesktopId(bundleID))
        return std::nullopt;
    const std::optional<QString> desktopFile = desktopFileFor(bundleID);
    if (!desktopFile)
        return std::nullopt;
    const std::optional<QString> iconName = iconNameOf(*desktopFile);
    if (!iconName)
        return std::nullopt;
    const QIcon icon = QDir::isAbsolutePath(*iconName) ? QIcon(*iconName) : QIcon::fromTheme(*iconName);
    const QImage image = icon.pixmap(appIconPixels, appIconPixels).toImage();
    // A theme that lacks the name gives a null icon, whose image is null as well; it must not be
    // stored, or a later call would not look again.
    if (image.isNull())
        return std::nullopt;
    cache().insert(bundleID, image);
    return image;
}

QString symbolName(const QString& app)
{
    if (app == QLatin1String("gmail") || app == QLatin1String("mail") || app == QLatin1String("email"))
        return QStringLiteral("envelope.fill");
    if (app == QLatin1String("gcal") || app == QLatin1String("calendar") || app == QLatin1String("gcalendar"))
        return QStringLiteral("calendar");
    if (app == QLatin1String("drive") || app == QLatin1String("files"))
        return QStringLiteral("folder.fill");
    if (app == QLatin1String("slack") || app == QLatin1String("message") || app == QLatin1String("messages"))
        return QStringLiteral("bubble.left.fill");
    return QStringLiteral("sparkles");
}

std::optional<QImage> symbol(const QString& name)
{
    // Names the brain made up all share the fallback's entry, so they cannot grow the cache.
    const QString drawn = SymbolImages::has(name) ? name : QStringLiteral("sparkles");
    // A stored app id holds no colon, so this prefix keeps symbol entries and app entries from
    // overwriting one another.
    const QString key = QLatin1String("symbol:") + drawn;
    if (const auto cached = cache().constFind(key); cached != cache().constEnd())
        return *cached;
    const std::optional<QImage> image = SymbolImages::render(drawn, symbolPoints, HUDStateStyle::brandAccent());
    if (!image)
        return std::nullopt;
    cache().insert(key, *image);
    return image;
}

} // namespace ActionCardIcon
