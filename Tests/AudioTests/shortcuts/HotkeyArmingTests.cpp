// SPDX-License-Identifier: Apache-2.0

// The arming policy's ladder of retries, its announcements and its sentences.
#include "ZorvikAudio/shortcuts/HotkeyArming.h"
#include "ZorvikAudio/shortcuts/HotkeyStatus.h"

#include <QTest>

using Stage = HotkeyArming::Stage;
using Announcement = HotkeyArming::Announcement;
using Step = HotkeyArming::Step;

Q_DECLARE_METATYPE(HotkeyArming::Step)

namespace {

Step step(std::optional<Announcement> say, std::optional<double> retryAfter)
{
    return {say, retryAfter};
}

} // namespace

class HotkeyArmingTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstSuccessIsSilent()
    {
        HotkeyArming arming;
        QCOMPARE(arming.stage(), Stage::untried);
        QCOMPARE(arming.attempted(true), Step::idle());
        QVERIFY(arming.isArmed());
        QCOMPARE(arming.attempted(true), Step::idle());
    }

    void failuresClimbTheLadderThenGiveUp()
    {
        HotkeyArming arming;
        const Step expected[] = {
            step(Announcement::blocked, 1.5),
            step(std::nullopt, 3),
            step(std::nullopt, 6),
            step(std::nullopt, 12),
            step(std::nullopt, 25),
            step(std::nullopt, 45),
            step(std::nullopt, 45),
            step(std::nullopt, 45),
            step(Announcement::gaveUp, std::nullopt),
            step(std::nullopt, std::nullopt),
        };
        double waited = 0;
        for (int failure = 0; failure < int(std::size(expected)); ++failure) {
            const Step got = arming.attempted(false);
            QCOMPARE(got, expected[failure]);
            waited += got.retryAfter.value_or(0);
            QCOMPARE(arming.stage(), failure < 8 ? Stage::blocked : Stage::gaveUp);
            QCOMPARE(arming.retries(), std::min(failure + 1, 8));
        }
        QCOMPARE(waited, 182.5);
        QVERIFY(arming.toldGaveUp());
    }

    void recoveryIsAnnouncedAndRestartsTheLadder()
    {
        HotkeyArming arming;
        arming.attempted(true);
        QCOMPARE(arming.attempted(false), step(Announcement::blocked, 1.5));
        QCOMPARE(arming.attempted(false), step(std::nullopt, 3));
        QCOMPARE(arming.attempted(true), step(Announcement::armed, std::nullopt));
        QCOMPARE(arming.retries(), 0);
        QCOMPARE(arming.attempted(false), step(Announcement::blocked, 1.5));
    }

    void returningToTheApplication()
    {
        HotkeyArming fresh;
        QCOMPARE(fresh.returned(), Step::idle());
        QCOMPARE(fresh, HotkeyArming());

        HotkeyArming armed;
        armed.attempted(true);
        const HotkeyArming before = armed;
        QCOMPARE(armed.returned(), Step::idle());
        QCOMPARE(armed, before);

        HotkeyArming blocked;
        blocked.attempted(false);
        blocked.attempted(false);
        QCOMPARE(blocked.returned(), step(std::nullopt, 0));
        QCOMPARE(blocked.retries(), 2); // keeps its place in the ladder

        // A give-up buys two more attempts, the second one 45 s later, and gives up again silently.
        HotkeyArming gaveUp;
        for (int i = 0; i < 9; ++i)
            gaveUp.attempted(false);
        QCOMPARE(gaveUp.stage(), Stage::gaveUp);
        QCOMPARE(gaveUp.returned(), step(std::nullopt, 0));
        QCOMPARE(gaveUp.stage(), Stage::blocked);
        QCOMPARE(gaveUp.retries(), 7);
        QCOMPARE(gaveUp.attempted(false), step(std::nullopt, 45));
        QCOMPARE(gaveUp.attempted(false), Step::idle());
        QCOMPARE(gaveUp.stage(), Stage::gaveUp);
    }

    void userAsksToFix()
    {
        HotkeyArming armed;
        armed.attempted(true);
        QCOMPARE(armed.askedByUser(), Step::idle());
        QVERIFY(armed.isArmed());

        HotkeyArming untried;
        QCOMPARE(untried.askedByUser(), step(std::nullopt, 0));
        QCOMPARE(untried.stage(), Stage::blocked);

        // After a give-up the whole ladder runs again; a second give-up is silent, a success is announced.
        HotkeyArming gaveUp;
        for (int i = 0; i < 9; ++i)
            gaveUp.attempted(false);
        QCOMPARE(gaveUp.askedByUser(), step(std::nullopt, 0));
        QCOMPARE(gaveUp.retries(), 0);
        for (double delay : HotkeyArming::retryDelays)
            QCOMPARE(gaveUp.attempted(false), step(std::nullopt, delay));
        QCOMPARE(gaveUp.attempted(false), Step::idle());
        QCOMPARE(gaveUp.askedByUser(), step(std::nullopt, 0));
        QCOMPARE(gaveUp.attempted(true), step(Announcement::armed, std::nullopt));
    }

    void stageNames()
    {
        QCOMPARE(HotkeyArming::stageName(Stage::untried), QStringLiteral("untried"));
        QCOMPARE(HotkeyArming::stageName(Stage::armed), QStringLiteral("armed"));
        QCOMPARE(HotkeyArming::stageName(Stage::blocked), QStringLiteral("blocked"));
        QCOMPARE(HotkeyArming::stageName(Stage::gaveUp), QStringLiteral("gaveUp"));
    }

    void sentences_data()
    {
        QTest::addColumn<Announcement>("announcement");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("armed") << Announcement::armed << "Ctrl+Alt and Ctrl+Shift+Space"
                               << "an X11 session"
                               << "Ctrl+Alt and Ctrl+Shift+Space is working now.";
        QTest::newRow("blocked, no keys")
            << Announcement::blocked << ""
            << "an X11 session"
            << "my keyboard shortcuts won't work yet: keyboard shortcuts need an X11 session. Meanwhile press Talk in "
               "the tray or type a turn, and I'll pick it up.";
        QTest::newRow("blocked without RECORD")
            << Announcement::blocked << "Ctrl+Alt"
            << "the X server's RECORD extension"
            << "Ctrl+Alt won't work yet: keyboard shortcuts need the X server's RECORD extension. Meanwhile press "
               "Talk in the tray or type a turn, and I'll pick it up.";
        QTest::newRow("gave up in a Wayland session")
            << Announcement::gaveUp << "Ctrl+Alt"
            << "an X11 session"
            << "Ctrl+Alt still isn't reaching me: keyboard shortcuts need an X11 session. Log into an Xorg session, "
               "then quit and reopen me. Until then, press Talk in the tray or type a turn.";
        QTest::newRow("gave up without RECORD")
            << Announcement::gaveUp << "Ctrl+Alt"
            << "the X server's RECORD extension"
            << "Ctrl+Alt still isn't reaching me: keyboard shortcuts need the X server's RECORD extension. Turn RECORD "
               "on in the X server's configuration, then quit and reopen me. Until then, press Talk in the tray or "
               "type a turn.";
    }

    void sentences()
    {
        QFETCH(Announcement, announcement);
        QFETCH(QString, keys);
        QFETCH(QString, permission);
        QFETCH(QString, sentence);
        QCOMPARE(HotkeyArming::line(announcement, keys, permission), sentence);
        QCOMPARE(HotkeyStatus({false, keys, announcement, permission}).line(), std::optional(sentence));
    }

    void statusWithoutAnnouncementHasNoLine()
    {
        QCOMPARE(HotkeyStatus({true, "Ctrl+Alt", std::nullopt, "an X11 session"}).line(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(HotkeyArmingTests)
#include "HotkeyArmingTests.moc"
