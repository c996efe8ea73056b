// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QFuture>
#include <QStringList>

#include <mutex>
#include <optional>

// Names the speech recogniser should expect in turns: a fixed list of well-known products followed by the
// names of the installed desktop applications, at most 50 in all. The folders are read once per object, on a
// worker thread, the first time the terms are asked for.
class AppVocabulary {
public:
    static constexpr int limit = 50;
    static const QStringList& seed();
    // "/usr/share/applications", then the user's own applications folder.
    static QStringList defaultFolders();

    explicit AppVocabulary(QStringList folders = defaultFolders());

    // Finished at once after the first computation.
    QFuture<QStringList> terms();

    // The seed followed by the names found in each folder (in folder order, each folder's names in the order of
    // its sorted file names): trimmed of spaces and tabs, 2 to 22 characters, each name once, at most `limit`.
    static QStringList keyterms(const QStringList& seed, const QList<QStringList>& namesPerFolder);
    // The application's name from the text of a .desktop file: the untranslated Name of its [Desktop Entry]
    // group, for entries of type Application that are not hidden (deleted).
    static std::optional<QString> desktopEntryName(const QByteArray& contents);
    // Reads the names in one folder: its *.desktop files in ascending order of file name.
    static QStringList namesInFolder(const QString& folder);

private:
    QStringList folders;
    std::mutex lock;
    std::optional<QFuture<QStringList>> computed;
};
