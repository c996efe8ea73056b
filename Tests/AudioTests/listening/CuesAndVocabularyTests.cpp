// SPDX-License-Identifier: Apache-2.0

// The sound cues' sink and sounds, and the vocabulary of application names.
#include "ZorvikAudio/listening/CueSounds.h"
#include "ZorvikAudio/listening/VoiceCue.h"
#include "ZorvikAudio/recognition/AppVocabulary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// A failed QVERIFY marks the test as failed but returns only from this helper; the caller carries
// on. The file is flushed and closed when it goes out of scope, so the entry is complete once the
// helper returns.
void writeEntry(const QString& folder, const QString& fileName, const QByteArray& contents)
{
    QFile file(folder + u'/' + fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

QByteArray application(const QByteArray& name)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n";
}

} // namespace

class CuesAndVocabularyTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // QtTest runs this after each test function and each data row. The sinks set below hold
        // references to local lists, so one left in place would write to dead objects at the next
        // cue.
        VoiceCue::setSink([](const QString&) {});
    }

    void cuesGoThroughTheReplaceableSink()
    {
        QStringList heard;
        VoiceCue::setSink([&](const QString& name) { heard.append(name); });
        VoiceCue::micOpen();
        VoiceCue::sent();
        QCOMPARE(heard, (QStringList {"Pop", "Morse"}));

        // A sink replaced from inside a sink call takes effect for the next cue.
        QStringList later;
        // The first cue brings heard to three entries and then installs a sink that writes only to
        // later. The second cue therefore lands in later, and heard stays at three.
        VoiceCue::setSink([&](const QString& name) {
            heard.append(name);
            VoiceCue::setSink([&](const QString& next) { later.append(next); });
        });
        VoiceCue::micOpen();
        VoiceCue::sent();
        QCOMPARE(heard.size(), 3);
        QCOMPARE(later, QStringList {"Morse"});
    }

    void ourCueSoundsAreShortAndClean_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Pop") << "Pop";
        QTest::newRow("Morse") << "Morse";
        QTest::newRow("Tink") << "Tink";
    }

    void ourCueSoundsAreShortAndClean()
    {
        QFETCH(QString, name);
        const auto samples = CueSounds::samples(name);
        QVERIFY(samples);
        const double seconds = double(samples->size()) / CueSounds::sampleRate;
        QVERIFY(seconds > 0.03 && seconds < 0.4);
        int peak = 0;
        // A sample of -32768 counts as 32768 here, so clipping on the negative side fails the
        // upper bound too.
        for (const qint16 s : *samples)
            peak = std::max(peak, std::abs(int(s)));
        QVERIFY(peak > 3000 && peak < 32767); // audible, never clipped
        // Starts and ends at rest, so that no click frames the cue.
        QVERIFY(std::abs(samples->front()) < 200 && std::abs(samples->back()) < 200);
    }

    void aNameWithoutASoundPlaysNothing() { QCOMPARE(CueSounds::samples(QStringLiteral("Tock")), std::nullopt); }

    void desktopEntriesGiveTheirApplicationName_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::newRow("plain") << application("Text Editor") << std::optional<QString>("Text Editor");
        QTest::newRow("translations ignored")
            << QByteArray("[Desktop Entry]\nName[de]=Rechner\nType=Application\nName=Calculator\n")
            << std::optional<QString>("Calculator");
        // The entry holds a backslash followed by s, which is the desktop entry format's escape
        // for a space.
        QTest::newRow("escapes") << application("Tea\\sTimer") << std::optional<QString>("Tea Timer");
        QTest::newRow("hidden means deleted")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n") << std::optional<QString>();
        QTest::newRow("a link is no application")
            << QByteArray("[Desktop Entry]\nType=Link\nName=Website\nURL=https://example.com\n")
            << std::optional<QString>();
        // The only name stands in the action's group. It must not be borrowed for the main group,
        // which has none.
        QTest::newRow("name in another group")
            << QByteArray("[Desktop Action new]\nName=New Window\n[Desktop Entry]\nType=Application\n")
            << std::optional<QString>();
        // Spaces around the equals sign and at the end of the value are dropped, and the
        // commented-out name is not taken.
        QTest::newRow("comments and blank lines")
            << QByteArray("# generated\n\n[Desktop Entry]\n# Name=Wrong\nName = Maps \nType=Application\n")
            << std::optional<QString>("Maps");
        // The length is given because the data starts with a null byte, which would otherwise end
        // the string at once.
        QTest::newRow("not an entry at all") << QByteArray("\x00\xff garbage", 10) << std::optional<QString>();
    }

    void desktopEntriesGiveTheirApplicationName()
    {
        QFETCH(QByteArray, contents);
        QFETCH(std::optional<QString>, name);
        QCOMPARE(AppVocabulary::desktopEntryName(contents), name);
    }

    void namesAreTrimmedMeasuredAndKeptOnce()
    {
        // The seed goes first, so the later "Gmail" is a repeat. "Notes " equals "Notes" once
        // trimmed, while "notes" differs by case and stays. The single character "X" is too short;
        // a name of 22 characters is kept and one of 24 is not, but three Japanese characters are
        // enough.
        const QStringList terms = AppVocabulary::keyterms({"Gmail"},
            {{"Notes", "Notes ", "X", "\tSlack\t", "Twenty-two characters!", "Twenty-three characters!", "Gmail"},
                {"notes", "Notes", "日本語"}});
        QCOMPARE(terms, (QStringList {"Gmail", "Notes", "Slack", "Twenty-two characters!", "notes", "日本語"}));
    }

    void theListStopsAtFiftyWithTheSeedFirst()
    {
        QList<QStringList> folders {{}, {}};
        for (int i = 0; i < 30; ++i) {
            folders[0].append(QStringLiteral("Tool %1").arg(i, 2, 10, QChar(u'0')));
            folders[1].append(QStringLiteral("Game %1").arg(i, 2, 10, QChar(u'0')));
        }
        // The 12 seed terms are followed by all 30 tools, at 12 to 41. That leaves 8 places of the
        // 50, so the games end with "Game 07" at 49.
        const QStringList terms = AppVocabulary::keyterms(AppVocabulary::seed(), folders);
        QCOMPARE(terms.size(), AppVocabulary::limit);
        QCOMPARE(terms.mid(0, 12), AppVocabulary::seed());
        QCOMPARE(terms.at(12), QStringLiteral("Tool 00"));
        QCOMPARE(terms.at(41), QStringLiteral("Tool 29"));
        QCOMPARE(terms.at(49), QStringLiteral("Game 07"));
    }

    void theFoldersAreReadOnceInOrder()
    {
        QTemporaryDir system;
        QTemporaryDir user;
        // Written before a.desktop, so that Alpha coming first in the result cannot stem from the
        // order of writing.
        writeEntry(system.path(), "b.desktop", application("Beta"));
        writeEntry(system.path(), "a.desktop", application("Alpha"));
        writeEntry(system.path(), "notes.desktop", application("Slack")); // already in the seed
        writeEntry(system.path(), "readme.txt", application("Not An Entry"));
        writeEntry(user.path(), "mine.desktop", application("Mine"));
        // The entry itself is well formed, but the padding takes the file past 100 KiB, and the
        // expected list leaves it out.
        writeEntry(user.path(), "huge.desktop", application("Huge") + QByteArray(100 * 1024, '#'));
        // The missing folder stands in the middle to show that it adds nothing and does not keep
        // the folder after it from being read.
        AppVocabulary vocabulary({system.path(), system.path() + "/missing", user.path()});

        const QStringList expected = AppVocabulary::seed() + QStringList {"Alpha", "Beta", "Mine"};
        QCOMPARE(vocabulary.terms().result(), expected);
        // Computed once: later changes to the folders are not seen.
        writeEntry(user.path(), "new.desktop", application("Newcomer"));
        // The first result was taken before this entry was written, so the list was already fixed.
        QCOMPARE(vocabulary.terms().result(), expected);
    }
};

QTEST_GUILESS_MAIN(CuesAndVocabularyTests)
#include "CuesAndVocabularyTests.moc"
