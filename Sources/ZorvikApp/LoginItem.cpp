// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/LoginItem.h"

#include "ZorvikKit/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

// Turns starting at login on and off by writing or removing a desktop entry in the user's
// autostart folder. The entry on disk is the only record of the setting: setEnabled changes it,
// then answers from what isEnabled reads back. Writing and reading both build the Exec value with
// quotedExec, so the two must stay in step or an entry written here would no longer be recognised.
QString LoginItem::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString LoginItem::quotedExec(const QString& executable)
{
    // Inside double quotes, the desktop-entry format reserves ", `, $ and \, each escaped with a backslash; the
    // Exec key's value is then escaped once more as a string value (every backslash doubled). A literal %
    // must be written as %%. A line break would end the entry's line: it becomes a blank.
    QString quoted;
    for (QChar c : executable) {
        if (c == u'\n' || c == u'\r')
            c = u' ';
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // Must follow the loop, so that the escapes added there are doubled too: a$b leaves the loop
    // as a\$b and becomes a\\$b, and a single backslash ends as four.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

QString LoginItem::entryText(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zorvik\n"
                          "Comment=Voice assistant\n"
                          "Icon=com.zorvik.Zorvik\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExec(executable));
}

LoginItem::LoginItem()
    : LoginItem(defaultFolder(), QCoreApplication::applicationFilePath())
{
}

LoginItem::LoginItem(QString folder, QString executable)
    : folder(std::move(folder))
    , executable(std::move(executable))
{
}

QString LoginItem::path() const
{
    return folder + u'/' + fileName;
}

// True only when the last Exec line names this very executable, so an entry left by a copy at
// another path counts as off. A Hidden=true line anywhere turns it off as well.
bool LoginItem::isEnabled() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray ownExec = "Exec=" + quotedExec(executable).toUtf8();
    bool startsThisExecutable = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true")
            return false;
        if (line.startsWith("Exec="))
            startsThisExecutable = line == ownExec;
    }
    return startsThisExecutable;
}

std::optional<QString> LoginItem::registerItem()
{
    if (executable.isEmpty())
        return QStringLiteral("the application's own path is unknown");
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(folder);
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return file.errorString();
    file.write(entryText(executable).toUtf8());
    // A failed write above surfaces here: QSaveFile remembers it, and commit() then returns false
    // and leaves an existing entry untouched.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> LoginItem::unregisterItem()
{
    QFile file(path());
    // An entry that is already gone counts as success.
    if (!file.exists() || file.remove())
        return std::nullopt;
    return file.errorString();
}

bool LoginItem::setEnabled(bool enabled)
{
    const std::optional<QString> failure = enabled ? registerItem() : unregisterItem();
    if (failure)
        Log::write(QStringLiteral("[ZorvikApp][login-item] %1 failed: %2")
                       .arg(enabled ? QStringLiteral("register") : QStringLiteral("unregister"), *failure));
    // After a failed removal this can still be true although false was asked for.
    return isEnabled();
}
