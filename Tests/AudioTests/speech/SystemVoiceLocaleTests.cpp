// SPDX-License-Identifier: Apache-2.0

// Which of the engine's voices the system voice takes for the user's locale.
#include "ZorvikAudio/speech/linux/SpeechdSystemVoice.h"

#include <QTest>

// Runs SpeechdSystemVoice::chooseLocale over a table of user locales and voice locales. The rows
// follow its order of preference: the exact locale, another region of the same language, American
// English, other English, then none. The data function fills the rows and choice() runs once for
// each, comparing names so that an absent choice reads as an empty string.
class SystemVoiceLocaleTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("chosen"); // empty: none

        QTest::newRow("the user's own") << "de_AT" << QStringList {"en_US", "de_DE", "de_AT"} << "de_AT";
        QTest::newRow("another region of the language") << "de_CH" << QStringList {"en_US", "de_DE"} << "de_DE";
        // en_GB stands before en_US here, so simply taking the first English voice in the list
        // would fail this row.
        QTest::newRow("English, American first") << "fr_FR" << QStringList {"en_GB", "en_US", "es_ES"} << "en_US";
        QTest::newRow("any English") << "fr_FR" << QStringList {"es_ES", "en_GB"} << "en_GB";
        // The C locale shares its language with neither voice, so this goes the same way as an
        // unknown language; de_DE comes first to show that list order doesn't decide.
        QTest::newRow("C locale falls back to English") << "C" << QStringList {"de_DE", "en_US"} << "en_US";
        QTest::newRow("nothing usable") << "ja_JP" << QStringList {"de_DE", "fr_FR"} << QString();
        QTest::newRow("no voices at all") << "en_US" << QStringList {} << QString();
    }

    void choice()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, available);
        QFETCH(QString, chosen);
        QList<QLocale> locales;
        for (const QString& name : available)
            locales.append(QLocale(name));
        const auto choice = SpeechdSystemVoice::chooseLocale(QLocale(user), locales);
        QCOMPARE(choice ? choice->name() : QString(), chosen);
    }
};

QTEST_GUILESS_MAIN(SystemVoiceLocaleTests)
#include "SystemVoiceLocaleTests.moc"
