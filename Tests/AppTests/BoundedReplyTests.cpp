// SPDX-License-Identifier: Apache-2.0
#include "ZorvikApp/BoundedReply.h"
#include "ZorvikKit/Text.h"

#include <QTest>

namespace {

QString words(qsizetype characters)
{
    return QStringLiteral("All work and no play makes a dull answer. ").repeated(characters / 42 + 1).left(characters);
}

} // namespace

class BoundedReplyTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Shown and spoken whole up to the limit; longer replies are cut on both sides, each saying so, wherever the
    // text offers a place to cut.
    void repliesAreCutOnlyWhenLong_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("cut");
        // What the spoken part ends with, before the note that the rest is left out.
        QTest::addColumn<QString>("spokenEnd");
        const qsizetype limit = BoundedReply::limit;
        QTest::newRow("short") << QStringLiteral("It is twelve o'clock now.") << false << QString();
        QTest::newRow("at the limit") << words(limit) << false << QString();
        QTest::newRow("one over the limit") << words(limit + 1) << true << QStringLiteral("dull answer.");
        QTest::newRow("megabytes of sentences") << words(7'000'000) << true << QStringLiteral("dull answer.");
        QTest::newRow("many short lines")
            << QStringLiteral("line\n").repeated(200'000) << true << QStringLiteral("line");
        QTest::newRow("one unbroken line")
            << QStringLiteral("0123456789").repeated(100'000) << true << QStringLiteral("0123456789");
        QTest::newRow("blanks first") << QString(QStringLiteral(" \n").repeated(5000) + words(5000)) << true
                                      << QStringLiteral("dull answer.");
        // Characters of several UTF-16 units: a thumb with a skin tone, and a letter with many combining marks.
        QTest::newRow("emoji") << QStringLiteral("\U0001F44D\U0001F3FD ").repeated(1'000'000) << true
                               << QStringLiteral("\U0001F44D\U0001F3FD");
        QTest::newRow("long characters") << QString(QStringLiteral("e") + QString(20, QChar(0x301))).repeated(2000)
                                         << true << QString(QStringLiteral("e") + QString(20, QChar(0x301)));
    }

    void repliesAreCutOnlyWhenLong()
    {
        QFETCH(QString, reply);
        QFETCH(bool, cut);
        QFETCH(QString, spokenEnd);
        const BoundedReply bounded = BoundedReply::of(reply);
        QCOMPARE(bounded.cut, cut);
        if (!cut) {
            QCOMPARE(bounded.caption, reply);
            QCOMPARE(bounded.speech, reply);
            return;
        }
        // Enough of the reply's start to hold all that is shown or spoken of it.
        const QString opening = Text::trimmed(reply).left(50'000);
        const QString start = opening.left(10);

        // The caption says it was cut before anything else, then shows the reply's start up to a whole word.
        QVERIFY(bounded.caption.startsWith(BoundedReply::captionCutNote + start));
        QVERIFY(bounded.caption.endsWith(u'…'));
        const QString shown = bounded.caption.sliced(BoundedReply::captionCutNote.size()).chopped(1);
        QVERIFY2(Text::length(shown) <= BoundedReply::limit, qPrintable(QString::number(Text::length(shown))));
        QVERIFY2(Text::length(shown) >= BoundedReply::limit / 2, qPrintable(QString::number(Text::length(shown))));
        // Never half a character.
        QCOMPARE(Text::prefix(opening, Text::length(shown)), shown);

        // The speech ends where a sentence, a line or a word does, and says the rest is left out.
        QVERIFY(bounded.speech.startsWith(start));
        QVERIFY(bounded.speech.endsWith(u' ' + BoundedReply::speechCutNote));
        const QString spoken = bounded.speech.chopped(BoundedReply::speechCutNote.size() + 1);
        QVERIFY2(spoken.endsWith(spokenEnd), qPrintable(spoken.right(40)));
        QVERIFY(Text::length(spoken) <= BoundedReply::limit);
        QVERIFY(Text::length(spoken) >= BoundedReply::limit / 2);
        QCOMPARE(Text::prefix(opening, Text::length(spoken)), spoken);
    }
};

QTEST_GUILESS_MAIN(BoundedReplyTests)
#include "BoundedReplyTests.moc"
