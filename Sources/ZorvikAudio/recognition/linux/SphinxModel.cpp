// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/recognition/linux/SphinxModel.h"

#include <QFileInfo>

// Builds the paths of the English model under a root folder without touching the disk, and leaves
// it to isInstalled to check that the files exist.
std::optional<SphinxModel> SphinxModel::forLocale(const QLocale& locale, const QString& root)
{
    if (locale.language() != QLocale::English && locale.language() != QLocale::C)
        return std::nullopt;
    const QString folder = root + QStringLiteral("/en-us");
    return SphinxModel {QStringLiteral("en-US"), folder + QStringLiteral("/en-us"),
        folder + QStringLiteral("/en-us.lm.bin"), folder + QStringLiteral("/cmudict-en-us.dict")};
}

bool SphinxModel::isInstalled() const
{
    // The acoustic model is a folder, so the mdef file inside it is what shows that it is present.
    return QFileInfo(acousticModel + QStringLiteral("/mdef")).isFile() && QFileInfo(languageModel).isFile()
        && QFileInfo(dictionary).isFile();
}
