// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <optional>

// Starting the application when the user logs in, as an XDG autostart entry: a desktop file named
// "zorvik.desktop" in the user's autostart folder (`$XDG_CONFIG_HOME/autostart`, else `~/.config/autostart`)
// that runs this executable, by its absolute path (the installed one when Zorvik runs installed). The entry
// counts as registered while the file exists, is not marked hidden and starts this executable: an entry left by
// another copy (a build folder, an earlier install elsewhere) is not, and registering replaces it.
class LoginItem {
public:
    static inline const QString fileName = QStringLiteral("zorvik.desktop");

    // The user's autostart folder.
    static QString defaultFolder();
    // The desktop file's text for an executable: the path quoted by the desktop-entry rules, and the installed
    // application's icon.
    static QString entryText(const QString& executable);
    // `executable` as it appears on an Exec line: quoted, with the reserved characters escaped.
    static QString quotedExec(const QString& executable);

    // Without arguments: the user's autostart folder and the running executable.
    LoginItem();
    LoginItem(QString folder, QString executable);
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const;
    // Writes the entry; the reason on failure.
    virtual std::optional<QString> registerItem();
    // Removes the entry; the reason on failure.
    virtual std::optional<QString> unregisterItem();

    // Registers or unregisters, logging a failure; returns whether the entry is registered afterwards.
    bool setEnabled(bool enabled);

    QString path() const;

private:
    QString folder;
    QString executable;
};
