// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// Where a pocketsphinx model for one language lives: the acoustic model folder, the language model and the
// pronouncing dictionary.
struct SphinxModel {
    QString localeIdentifier; // "en-US"
    QString acousticModel;
    QString languageModel;
    QString dictionary;

    static QString defaultRoot() { return QStringLiteral("/usr/share/pocketsphinx/model"); }
    // The model for the locale's language under `root`, whether or not it is installed; nothing for a language
    // we have no model for. English (any region) and the C locale use Debian's en-US model.
    static std::optional<SphinxModel> forLocale(const QLocale& locale, const QString& root = defaultRoot());
    // All three parts are present. Reads the file system.
    bool isInstalled() const;
};
