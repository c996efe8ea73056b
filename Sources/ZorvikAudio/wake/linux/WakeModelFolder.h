// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// Where the wake phrase's speech models are: beside an installed application (<prefix>/share/zorvik/wake-models)
// when it has them, else the folder the build wrote them to; and, when neither holds them, why not.
struct WakeModelFolder {
    // The folder the build writes the models to.
    static QString built();
    // The folder an installed application has them in.
    static QString installed();
    static WakeModelFolder locate();
    // `path` as the models' folder.
    static WakeModelFolder at(const QString& path);

    QString path;
    // Why the models cannot be taken from `path`, as a phrase in lower case; empty when they are there.
    QString missingReason;

    bool holdsModels() const { return missingReason.isEmpty(); }
    QString melModel() const { return path + QStringLiteral("/melspectrogram.onnx"); }
    QString embeddingModel() const { return path + QStringLiteral("/embedding_model.onnx"); }
    // What the models make of audio, as a short text that changes whenever their files do; the negative bank and
    // every classifier carry the one they were made with. Empty when the models are not there. Reads both files.
    QString identity() const;
    // The default name's classifier and the negative bank of ordinary speech, made beside the models by the build.
    QString defaultClassifier() const { return path + QStringLiteral("/zorvik.wake"); }
    QString negativeBank() const { return path + QStringLiteral("/negatives.bank"); }
    // The embedding model in three parts that work out a stream's next window from the last one's (optional).
    QString embeddingPart(int part) const { return path + QStringLiteral("/embedding_model_part%1.onnx").arg(part); }
};
