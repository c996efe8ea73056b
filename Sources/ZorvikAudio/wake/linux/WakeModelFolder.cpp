// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/linux/WakeModelFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Looks for the folder holding the two wake-phrase model files and fingerprints their contents.
// Both candidate paths are fixed at compile time: one is used as it stands, the other is resolved
// against the executable's directory. locate() passes each through at(), which checks the files
// and records what is lacking in missingReason, and holdsModels() goes by that text alone.
QString WakeModelFolder::built()
{
    return QStringLiteral(ZORVIK_WAKE_MODEL_DIR);
}

QString WakeModelFolder::installed()
{
    // applicationDirPath() needs a QCoreApplication, so locate() has to wait until one exists.
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(ZORVIK_WAKE_MODEL_DIR_FROM_BINDIR));
}

WakeModelFolder WakeModelFolder::locate()
{
    const WakeModelFolder beside = at(installed());
    if (beside.holdsModels())
        return beside;
    const WakeModelFolder fromBuild = at(built());
    if (fromBuild.holdsModels())
        return fromBuild;
    // A partly installed folder says what it lacks.
    if (QFileInfo(beside.melModel()).isFile() || QFileInfo(beside.embeddingModel()).isFile())
        return beside;
    return {installed(), QStringLiteral("no wake-phrase model is installed on this system")};
}

WakeModelFolder WakeModelFolder::at(const QString& path)
{
    WakeModelFolder folder {path, {}};
    const bool mel = QFileInfo(folder.melModel()).isFile();
    const bool embedding = QFileInfo(folder.embeddingModel()).isFile();
    // With only melspectrogram.onnx present, the reason names embedding_model.onnx as missing.
    if (!mel && !embedding)
        folder.missingReason = QStringLiteral("no wake-phrase model is in %1").arg(path);
    else if (!mel || !embedding)
        folder.missingReason = QStringLiteral("the wake-phrase models in %1 are incomplete (%2 is missing)")
                                   .arg(path, QFileInfo(mel ? folder.embeddingModel() : folder.melModel()).fileName());
    return folder;
}

QString WakeModelFolder::identity() const
{
    if (!holdsModels())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& model : {melModel(), embeddingModel()}) {
        QFile file(model);
        // at() checked the files earlier and they may have gone since, so a failed read also gives
        // the empty identity.
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return {};
    }
    // The first 16 hex digits keep 64 bits of the digest.
    return QStringLiteral("wake-models %1").arg(QString::fromLatin1(hash.result().toHex().left(16)));
}
