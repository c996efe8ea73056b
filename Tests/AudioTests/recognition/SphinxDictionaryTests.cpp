// SPDX-License-Identifier: Apache-2.0

// Pronunciations read straight out of a pocketsphinx dictionary file.
#include "ZorvikAudio/recognition/linux/SphinxDictionary.h"
#include "ZorvikAudio/recognition/linux/SphinxModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class SphinxDictionaryTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path;

private Q_SLOTS:
    void initTestCase()
    {
        // The shapes the model's dictionary has: sorted words, variants after their word, tabs or runs of blanks
        // between the parts, and a last line without its newline.
        path = dir.filePath("words.dict");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("computer K AH M P Y UW T ER\n"
                   "computer(2) K AH M P Y UW D ER\n"
                   "hey HH EY\n"
                   "hey's HH EY Z\n"
                   "heyday\tHH EY  D EY\n"
                   "zorvik(2) Z AO R V IH K\n"
                   "zulu Z UW L UW");
    }

    void pronunciations_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("found"); // "word: phones", in the order of `words`

        QTest::newRow("a word") << QStringList {"hey"} << QStringList {"hey: HH EY"};
        QTest::newRow("a word's first pronunciation, not its variant")
            << QStringList {"computer"} << QStringList {"computer: K AH M P Y UW T ER"};
        QTest::newRow("a word is not the start of a longer one")
            << QStringList {"hey", "heyday"} << QStringList {"hey: HH EY", "heyday: HH EY D EY"};
        QTest::newRow("a variant without its word is not the word") << QStringList {"zorvik"} << QStringList {};
        QTest::newRow("the last line, without a newline") << QStringList {"zulu"} << QStringList {"zulu: Z UW L UW"};
        QTest::newRow("a word the file lacks") << QStringList {"hey", "nowhere"} << QStringList {"hey: HH EY"};
        QTest::newRow("no words") << QStringList {} << QStringList {};
    }

    void pronunciations()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, found);
        const QHash<QString, QString> got
            = SphinxDictionary::pronunciations(path, QSet<QString>(words.begin(), words.end()));
        QStringList listed;
        for (const QString& word : words)
            if (got.contains(word))
                listed.append(word + ": " + got.value(word));
        QCOMPARE(listed, found);
        QCOMPARE(got.size(), found.size());
    }

    void anUnreadableFileGivesNothing()
    {
        QVERIFY(SphinxDictionary::pronunciations(dir.filePath("missing.dict"), {"hey"}).isEmpty());
    }

    // The model's own dictionary, when it is installed: the words a wake phrase is made of are in it.
    void theModelsDictionaryHasCommonWords()
    {
        const auto model = SphinxModel::forLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        if (!model || !model->isInstalled())
            QSKIP("no speech model is installed");
        const QHash<QString, QString> got = SphinxDictionary::pronunciations(model->dictionary, {"hey", "computer"});
        QCOMPARE(got.value("hey"), "HH EY");
        QCOMPARE(got.value("computer"), "K AH M P Y UW T ER");
    }
};

QTEST_GUILESS_MAIN(SphinxDictionaryTests)
#include "SphinxDictionaryTests.moc"
