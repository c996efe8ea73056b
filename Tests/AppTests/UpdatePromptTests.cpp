// SPDX-License-Identifier: Apache-2.0

// The update prompt in a real desktop session: its quiet and requested checks under a manual clock, its
// alerts as the user sees them, and what each answer does.
#include "Support/App/RecordingUrlOpener.h"
#include "Support/Update/FeedServer.h"
#include "Support/Update/ScriptedFetch.h"
#include "ZorvikApp/UpdateAlert.h"
#include "ZorvikApp/UpdatePrompt.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"
#include "ZorvikUpdate/NetworkFetch.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Drives UpdatePrompt through whole update checks and reads the results from the alerts on screen,
// the stored settings, the addresses opened and the log. A Launch joins a prompt to a manual
// clock, in-memory settings and a fetch that is either scripted or goes to a local server.
// Advancing the clock wakes a quiet check, while checkNow starts one directly; the answer then
// arrives through the event loop, so tests wait before they look. Settings and clock are shared by
// successive Launch objects to imitate restarts.
const QUrl feedAddress("https://updates.example.com/appcast.xml");
// Expected to open when an offer has no download address, or has one that is not https.
const QUrl releasesPage("https://updates.example.com/#get");
const QString download = QStringLiteral("Download…");
const QString later = QStringLiteral("Later");
const QString skip = QStringLiteral("Skip This Version");

// Builds a feed with one release. The default running build is 45, so "45" reads as up to date and
// "46" as an update. The sparkle prefix is used without being declared, so the reader has to
// accept that.
QByteArray appcast(const QByteArray& build, const QByteArray& shortVersion = "2.0", const QByteArray& url = {},
    const QByteArray& notes = {})
{
    QByteArray item = "<item><title>" + shortVersion + "</title><sparkle:version>" + build + "</sparkle:version>";
    // Without an address the enclosure is left out altogether, which is how the tests get an offer
    // with nothing to download directly.
    if (!url.isEmpty())
        item += "<enclosure url='" + url + "' length='1' type='application/octet-stream'/>";
    // CDATA lets notes contain markup and bare ampersands without breaking the XML around them.
    // The notes must not contain the closing mark "]]>" themselves.
    if (!notes.isEmpty())
        item += "<description><![CDATA[" + notes + "]]></description>";
    return "<?xml version='1.0' encoding='utf-8'?><rss version='2.0'><channel><title>Zorvik</title>" + item
        + "</item></channel></rss>";
}

// Hidden alerts are left out because a closed widget can stay among the top-level widgets until it
// is deleted.
QList<UpdateAlert*> visibleAlerts()
{
    QList<UpdateAlert*> alerts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<UpdateAlert*>(widget); alert && alert->isVisible())
            alerts.append(alert);
    return alerts;
}

// Turns the event loop for up to 5 s and gives null if no alert appears, so callers verify the
// pointer before using it. The alert is not the caller's to delete.
UpdateAlert* waitForAlert()
{
    if (!QTest::qWaitFor([] { return !visibleAlerts().isEmpty(); }, 5000))
        return nullptr;
    return visibleAlerts().value(0);
}

// One run of the application: the prompt as the menu bar builds it, with its busy callback recorded.
struct Launch {
    // The defaults describe a running 1.4 (45) with a feed address; 86400 is the least number of
    // seconds between quiet checks, one day. Clock and settings are held by the caller and have to
    // outlive the Launch.
    Launch(Clock& clock, Settings& defaults, UpdateFeed::Fetch fetch, const QString& build = "45",
        const QString& shortVersion = "1.4", std::optional<QUrl> feed = feedAddress)
        : prompt(UpdateFeed(std::move(feed), build, shortVersion, "12.0.0", std::move(fetch)), UpdatePolicy(86400),
            defaults, clock, opener)
    {
        // The callback keeps a pointer to this object, so a Launch must stay where it was built;
        // the test that ends one early holds it through a unique_ptr.
        prompt.setOnBusyChanged([this](bool busy) { busyChanges.append(busy); });
    }

    // Has to stay above prompt: members are initialized in the order they are declared, and the
    // prompt is given this opener.
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    UpdatePrompt prompt;
    QList<bool> busyChanges;
};

} // namespace

// Every test that needs settings makes its own in memory, so no skip or check date carries over
// from one row to another. Clock, settings and fetch are declared before the Launch, and so are
// destroyed after it.
class UpdatePromptTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // A failed test may leave an alert open; the next one starts without.
        QTRY_VERIFY(visibleAlerts().isEmpty());
    }

    // A missing short version becomes a question mark, while a missing build drops its
    // parentheses: "" and "87" give "? (87)", but "1.4" and "" give just "1.4".
    void runningVersion_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "87"
                              << "1.4"
                              << "1.4 (87)";
        QTest::newRow("no short version") << "87"
                                          << ""
                                          << "? (87)";
        QTest::newRow("no build") << ""
                                  << "1.4"
                                  << "1.4";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "?";
    }

    void runningVersion()
    {
        QFETCH(QString, build);
        QFETCH(QString, shortVersion);
        QFETCH(QString, expected);
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        // No check is started here, so the scripted fetch needs no answer.
        Launch launch(clock, defaults, ScriptedFetch().function(), build, shortVersion);
        QCOMPARE(launch.prompt.runningVersion(), expected);
    }

    void firstLaunchNeverChecksQuietly()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        ScriptedFetch fetch;
        fetch.answerWith(appcast("46"));
        {
            Launch first(clock, defaults, fetch.function());
            first.prompt.checkQuietly(90s);
            // The mark is stored during the call itself, not after the delay, so a first run that
            // is closed early still counts as one.
            QVERIFY(defaults.boolean(UpdatePrompt::hasLaunchedBeforeKey));
            // No timer was set at all, which is why even two days on the clock bring no request.
            QCOMPARE(clock.pendingCount(), 0);
            clock.advance(48h);
            QVERIFY(fetch.requested().isEmpty());
            QVERIFY(!defaults.contains(UpdatePrompt::lastUpdateCheckKey));
            QVERIFY(first.busyChanges.isEmpty());
        }

        // The next launch has no answered check yet: it checks once the delay has passed.
        Launch second(clock, defaults, fetch.function());
        // The settings are the ones the first launch left: marked as launched, with no check date.
        second.prompt.checkQuietly(90s);
        // 89 s is one short of the delay and must ask nothing; the further second makes 90 and
        // sends the request.
        clock.advance(89s);
        QVERIFY(fetch.requested().isEmpty());
        clock.advance(1s);
        QCOMPARE(fetch.requested(), QList<QUrl> {feedAddress});
        // The fetch is asked while the clock advances, but its answer comes later, so the end of
        // the busy state has to be waited for.
        QTRY_COMPARE(second.busyChanges, (QList<bool> {true, false}));
        QCOMPARE(defaults.dateTime(UpdatePrompt::lastUpdateCheckKey), clock.currentDateTime());

        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->messageText(), "Zorvik 2.0 is available");
        QCOMPARE(alert->buttonTitles(), (QStringList {download, later, skip}));
        // Buttons are addressed by the order checked above: 0 downloads, 1 is Later, 2 skips.
        // Later must neither open a page nor store a skip.
        QTest::mouseClick(alert->button(1), Qt::LeftButton);
        QTRY_VERIFY(visibleAlerts().isEmpty());
        QVERIFY(second.opener->opened.isEmpty());
        QVERIFY(!defaults.contains(UpdatePrompt::skippedUpdateBuildKey));
    }

    // The limit is inclusive: 86399 s since the last answer is too soon, 86400 s is enough. A date
    // in the future, as after the system clock was set back, or a value that is no date counts as
    // no check, so neither can hold checks off.
    void quietCheckAtMostOnceADay_data()
    {
        QTest::addColumn<QVariant>("lastCheck"); // as stored
        QTest::addColumn<bool>("checks");
        // The ages hold only because the clock made in the test starts at the same moment as this
        // one.
        const QDateTime now = ManualClock().currentDateTime();
        QTest::newRow("never answered") << QVariant() << true;
        QTest::newRow("23 hours ago") << QVariant(now.addSecs(-23 * 3600)) << false;
        QTest::newRow("a second short of a day") << QVariant(now.addSecs(-86399)) << false;
        QTest::newRow("a day ago") << QVariant(now.addSecs(-86400)) << true;
        QTest::newRow("three days ago") << QVariant(now.addDays(-3)) << true;
        QTest::newRow("an hour in the future") << QVariant(now.addSecs(3600)) << true;
        QTest::newRow("not a date") << QVariant(QStringLiteral("yesterday")) << true;
    }

    void quietCheckAtMostOnceADay()
    {
        QFETCH(QVariant, lastCheck);
        QFETCH(bool, checks);

        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        defaults.setValue(UpdatePrompt::hasLaunchedBeforeKey, true);
        // An invalid QVariant stands for a key that was never written, so nothing is stored for
        // that row.
        if (lastCheck.isValid())
            defaults.setValue(UpdatePrompt::lastUpdateCheckKey, lastCheck);
        ScriptedFetch fetch;
        fetch.answerWith(appcast("45"));
        Launch launch(clock, defaults, fetch.function());
        // The age is judged here, not when the wait ends: 86399 s would have grown to 86489 s by
        // then, yet that row expects no check.
        launch.prompt.checkQuietly(90s);
        clock.advance(90s);
        // The request goes out inside advance, so it can be counted without waiting.
        QCOMPARE(fetch.requested().size(), checks ? 1 : 0);
        QTRY_VERIFY(!launch.prompt.isInFlight());
        // Up to date: nothing to show, but the answer moves the next check a day on.
        QVERIFY(visibleAlerts().isEmpty());
        if (checks)
            QCOMPARE(defaults.dateTime(UpdatePrompt::lastUpdateCheckKey), clock.currentDateTime());
    }

    // A skip covers one build only. With 46 skipped, a feed offering 46 shows nothing, and one
    // offering 47 is shown and can replace the stored skip.
    void quietCheckRespectsTheSkippedVersion()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        defaults.setValue(UpdatePrompt::hasLaunchedBeforeKey, true);
        defaults.setValue(UpdatePrompt::skippedUpdateBuildKey, "46");
        ScriptedFetch fetch;
        fetch.answerWith(appcast("46"));
        {
            Launch launch(clock, defaults, fetch.function());
            launch.prompt.checkQuietly(90s);
            clock.advance(90s);
            // The busy state has to end before the lack of an alert proves anything; before that
            // the answer might still be on its way.
            QTRY_COMPARE(launch.busyChanges, (QList<bool> {true, false}));
            QVERIFY(visibleAlerts().isEmpty());
        }

        // A day later the feed offers 47: offered again, skippable again.
        clock.advance(24h);
        fetch.answerWith(appcast("47", "2.1"));
        Launch launch(clock, defaults, fetch.function());
        // The first check was answered at 90 s and the clock has moved exactly 24 h since, so a
        // full day has passed and this check is allowed.
        launch.prompt.checkQuietly(90s);
        clock.advance(90s);
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->messageText(), "Zorvik 2.1 is available");
        QCOMPARE(alert->buttonTitles(), (QStringList {download, later, skip}));
        QTest::mouseClick(alert->button(2), Qt::LeftButton);
        QTRY_VERIFY(visibleAlerts().isEmpty());
        // The new skip overwrites the old one; a single build is remembered, not a list.
        QCOMPARE(defaults.string(UpdatePrompt::skippedUpdateBuildKey), "47");
        QVERIFY(launch.opener->opened.isEmpty());
    }

    // No answer means no stored date, so the next launch may try again at once rather than a day
    // later. The failure is not shown because nobody asked for the check.
    void quietCheckThatFailsStaysSilent()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        defaults.setValue(UpdatePrompt::hasLaunchedBeforeKey, true);
        ScriptedFetch fetch;
        fetch.answerWith(std::nullopt);
        Launch launch(clock, defaults, fetch.function());
        launch.prompt.checkQuietly(90s);
        clock.advance(90s);
        QTRY_COMPARE(launch.busyChanges, (QList<bool> {true, false}));
        QVERIFY(visibleAlerts().isEmpty());
        QVERIFY(!defaults.contains(UpdatePrompt::lastUpdateCheckKey));
    }

    // Asking by hand overrides both limits of the quiet check: the last one was 60 s ago and build
    // 46 is skipped, yet it is offered.
    void requestedCheckOffersASkippedVersionAndForgetsTheSkip()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        defaults.setValue(UpdatePrompt::skippedUpdateBuildKey, "46");
        // Asked for, a check runs whenever the last one was.
        defaults.setValue(UpdatePrompt::lastUpdateCheckKey, clock.currentDateTime().addSecs(-60));
        ScriptedFetch fetch;
        fetch.answerWith(appcast("46"));
        Launch launch(clock, defaults, fetch.function());
        launch.prompt.checkNow();
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(launch.busyChanges, (QList<bool> {true, false}));
        // The skip is gone while the alert is still open, so it is the request that clears it, not
        // the button pressed afterwards.
        QVERIFY(!defaults.contains(UpdatePrompt::skippedUpdateBuildKey));
        // An offer the user asked for has no skip button, unlike the one from a quiet check.
        QCOMPARE(alert->buttonTitles(), (QStringList {download, later}));
        QVERIFY(alert->button(0)->isDefault());
        QCOMPARE(defaults.dateTime(UpdatePrompt::lastUpdateCheckKey), clock.currentDateTime());
        // Escape closes the offer as Later would: no page is opened.
        QTest::keyClick(alert, Qt::Key_Escape);
        QTRY_VERIFY(visibleAlerts().isEmpty());
        QVERIFY(launch.opener->opened.isEmpty());
    }

    void requestedTwiceChecksOnce()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        ScriptedFetch fetch;
        fetch.answerWith(appcast("46"));
        // Holding the answer keeps the first check in flight; otherwise the second request might
        // find it already finished and start another.
        fetch.setHeld(true);
        Launch launch(clock, defaults, fetch.function());
        launch.prompt.checkNow();
        launch.prompt.checkNow();
        QCOMPARE(fetch.requested().size(), 1);
        // A single true shows that the second call did not report a new start either.
        QCOMPARE(launch.busyChanges, QList<bool> {true});
        fetch.release();
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(visibleAlerts().size(), 1);
        QTest::mouseClick(alert->button(1), Qt::LeftButton);
    }

    // The two kinds of check share one in-flight state but not one timer, so a requested check
    // neither cancels a waiting quiet one nor runs beside it.
    void requestedDuringTheQuietWait()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        defaults.setValue(UpdatePrompt::hasLaunchedBeforeKey, true);
        ScriptedFetch fetch;
        fetch.answerWith(appcast("45"));
        Launch launch(clock, defaults, fetch.function());
        launch.prompt.checkQuietly(90s);
        clock.advance(30s);

        // Asked for at once, answered at once; the quiet check still runs when its wait ends.
        launch.prompt.checkNow();
        // The request is out as soon as checkNow returns, with no clock time passing.
        QCOMPARE(fetch.requested().size(), 1);
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->messageText(), "Zorvik is up to date");
        QTest::mouseClick(alert->button(0), Qt::LeftButton);
        QTRY_VERIFY(visibleAlerts().isEmpty());
        // 30 s and 60 s complete the 90 s wait. The requested check stored its date a minute ago,
        // and the quiet one still runs because its age test was passed before the wait began.
        clock.advance(60s);
        QCOMPARE(fetch.requested().size(), 2);
        QTRY_VERIFY(!launch.prompt.isInFlight());
        QVERIFY(visibleAlerts().isEmpty());

        // A quiet check that wakes while a requested one is running leaves it alone.
        Launch next(clock, defaults, fetch.function());
        // The quiet check above has just stored a date, which would make the next one too early.
        // It must be removed before checkQuietly, where the date is read.
        defaults.remove(UpdatePrompt::lastUpdateCheckKey);
        next.prompt.checkQuietly(90s);
        fetch.setHeld(true);
        // The requested check starts at 80 s and is still held when the quiet wait ends at 90 s.
        // The count goes from 2 to 3, not 4.
        clock.advance(80s);
        next.prompt.checkNow();
        clock.advance(10s);
        QCOMPARE(fetch.requested().size(), 3);
        QCOMPARE(next.busyChanges, QList<bool> {true});
        fetch.release();
        alert = waitForAlert();
        QVERIFY(alert);
        QTest::mouseClick(alert->button(0), Qt::LeftButton);
        QCOMPARE(next.busyChanges, (QList<bool> {true, false}));
    }

    // Covers the answers that offer nothing and leave only OK. An answer without a value is a
    // fetch that failed; a feed without a value is a build with no address.
    void answerAlerts_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("messageText");
        QTest::addColumn<QString>("informativeText");
        QTest::addColumn<std::optional<QUrl>>("feed");

        QTest::newRow("up to date") << std::optional(appcast("45")) << "1.4"
                                    << "Zorvik is up to date"
                                    << "You’re running 1.4 (45)." << std::optional(feedAddress);
        QTest::newRow("unknown") << std::optional<QByteArray>() << "1.4"
                                 << "Couldn’t check for updates"
                                 << "Zorvik couldn’t reach the update server. You’re running 1.4 (45)."
                                 << std::optional(feedAddress);
        QTest::newRow("unknown, no display version")
            << std::optional<QByteArray>() << ""
            << "Couldn’t check for updates"
            << "Zorvik couldn’t reach the update server. You’re running ? (45)." << std::optional(feedAddress);
        // Nothing is asked of any server: the user is told that this build does not check.
        const QString off = QStringLiteral(
            "This build of Zorvik has no update feed, so it doesn’t check for updates. You’re running 1.4 (45).");
        QTest::newRow("a build without a feed")
            << std::optional<QByteArray>() << "1.4"
            << "Update checks are off" << off << std::optional<QUrl>();
        // A plain http address is treated just like no address: the same text, and no request
        // sent.
        QTest::newRow("a build whose feed is not https")
            << std::optional<QByteArray>() << "1.4"
            << "Update checks are off" << off << std::optional(QUrl("http://updates.example.com/appcast.xml"));
    }

    void answerAlerts()
    {
        QFETCH(std::optional<QByteArray>, answer);
        QFETCH(QString, shortVersion);
        QFETCH(QString, messageText);
        QFETCH(QString, informativeText);
        QFETCH(std::optional<QUrl>, feed);

        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        ScriptedFetch fetch;
        fetch.answerWith(answer);
        Launch launch(clock, defaults, fetch.function(), "45", shortVersion, feed);
        launch.prompt.checkNow();
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->messageText(), messageText);
        QCOMPARE(alert->informativeText(), informativeText);
        QCOMPARE(alert->buttonTitles(), QStringList {"OK"});
        QCOMPARE(alert->windowModality(), Qt::ApplicationModal);
        QTest::mouseClick(alert->button(0), Qt::LeftButton);
        QTRY_VERIFY(visibleAlerts().isEmpty());
        // Only a feed that was received counts as a check. A failed fetch or a build that does not
        // check leaves the date unset.
        QCOMPARE(defaults.contains(UpdatePrompt::lastUpdateCheckKey), answer.has_value());
        // Of the addresses in the table, only feedAddress may be asked.
        QCOMPARE(fetch.requested().isEmpty(), feed != feedAddress);
    }

    // Notes come from the feed, so their markup must be shown as typed and never rendered: the
    // expected text contains the tags and the link address unchanged.
    void offerShowsNotesAsPlainText()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        ScriptedFetch fetch;
        const QByteArray notes = "<h2>New</h2> Faster & <a href='https://evil.example.com'>safer</a>";
        fetch.answerWith(appcast("46", "2.0", "https://example.com/zorvik-2.0.tar.gz", notes));
        Launch launch(clock, defaults, fetch.function());
        launch.prompt.checkNow();
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->messageText(), "Zorvik 2.0 is available");
        QCOMPARE(alert->informativeText(),
            QString::fromUtf8(notes)
                + "\n\nYou’re running 1.4 (45). Zorvik will open the "
                  "download page — nothing is installed automatically.");
        // The text alone would not tell plain from rich display, so the label itself is looked up
        // by its object name and its format checked.
        const auto* label = alert->findChild<QLabel*>("informativeText");
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
        QTest::mouseClick(alert->button(1), Qt::LeftButton);
    }

    void longNotesKeepTheButtonsOnScreen()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        ScriptedFetch fetch;
        // 300 lines are meant to be more than a screen can show at once, so an alert that simply
        // grew with its text would push the buttons off the edge.
        fetch.answerWith(appcast("46", "2.0", {}, QByteArray("A fix for something that mattered.\n").repeated(300)));
        Launch launch(clock, defaults, fetch.function());
        launch.prompt.checkNow();
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        // Geometry is final only once the window is on screen, so it is measured after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        const QRect screen = alert->screen()->availableGeometry();
        QVERIFY(screen.contains(alert->geometry()));
        // The button's position is relative to its parent and has to be mapped to the screen
        // before comparing. The name hides the button title of the same name for the rest of this
        // function.
        const QRect download(alert->button(0)->mapToGlobal(QPoint(0, 0)), alert->button(0)->size());
        QVERIFY(screen.contains(download));
        QTest::mouseClick(alert->button(1), Qt::LeftButton);
    }

    void offerWithoutNotes()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        ScriptedFetch fetch;
        fetch.answerWith(appcast("46", "2.0"));
        Launch launch(clock, defaults, fetch.function());
        launch.prompt.checkNow();
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        // Without notes the text begins directly with the running version, with no blank lines
        // left over from the missing part.
        QCOMPARE(alert->informativeText(),
            "You’re running 1.4 (45). Zorvik will open the download page — nothing is installed automatically.");
        QTest::mouseClick(alert->button(1), Qt::LeftButton);
    }

    // An empty button title means closing the window itself. The opened list, the stored skip and
    // the log are compared for every row, so a side effect of the wrong answer is caught as well.
    void eachAnswerOfTheOffer_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::addColumn<std::optional<QString>>("skipped");
        QTest::addColumn<QString>("logged");

        const QByteArray address = "https://example.com/zorvik-2.0.tar.gz";
        QTest::newRow("download") << appcast("46", "2.0", address) << download << QList<QUrl> {QUrl(address)}
                                  << std::optional<QString>() << "";
        QTest::newRow("download without an address")
            << appcast("46") << download << QList<QUrl> {releasesPage} << std::optional<QString>() << "";
        // The offer is still made; only its address is refused. The releases page opens instead,
        // and one log line names the refused address.
        QTest::newRow("download from plain http")
            << appcast("46", "2.0", "http://example.com/zorvik-2.0.tar.gz") << download << QList<QUrl> {releasesPage}
            << std::optional<QString>()
            << "[ZorvikApp][update] Ignoring the download address http://example.com/zorvik-2.0.tar.gz: it must use "
               "https.";
        QTest::newRow("download of a file")
            << appcast("46", "2.0", "file:///usr/bin/xterm") << download << QList<QUrl> {releasesPage}
            << std::optional<QString>()
            << "[ZorvikApp][update] Ignoring the download address file:///usr/bin/xterm: it must use https.";
        QTest::newRow("later") << appcast("46", "2.0", address) << later << QList<QUrl> {} << std::optional<QString>()
                               << "";
        QTest::newRow("skip the build") << appcast("46", "2.0", address) << skip << QList<QUrl> {}
                                        << std::optional<QString>("46") << "";
        // With no build to remember, the short version is stored under the same key, here "46.1".
        QTest::newRow("skip a release without a build")
            << QByteArray("<rss><channel><item><sparkle:shortVersionString>46.1</sparkle:shortVersionString>"
                          "</item></channel></rss>")
            << skip << QList<QUrl> {} << std::optional<QString>("46.1") << "";
        QTest::newRow("closed") << appcast("46", "2.0", address) << "" << QList<QUrl> {} << std::optional<QString>()
                                << "";
    }

    void eachAnswerOfTheOffer()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, button);
        QFETCH(QList<QUrl>, opened);
        QFETCH(std::optional<QString>, skipped);
        QFETCH(QString, logged);

        // The capture must begin before the check, since its lines are compared as a whole at the
        // end.
        Log::Capture log;
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        defaults.setValue(UpdatePrompt::hasLaunchedBeforeKey, true);
        ScriptedFetch fetch;
        fetch.answerWith(feed);
        Launch launch(clock, defaults, fetch.function());
        // A quiet check is used because only its offer has the skip button. Even a delay of 0 s
        // waits for the clock, so the advance by nothing is what fires it.
        launch.prompt.checkQuietly(0s);
        clock.advance(0s);
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        if (button.isEmpty())
            alert->close();
        else
            QTest::mouseClick(alert->button(alert->buttonTitles().indexOf(button)), Qt::LeftButton);
        QTRY_VERIFY(visibleAlerts().isEmpty());
        QCOMPARE(launch.opener->opened, opened);
        QCOMPARE(defaults.string(UpdatePrompt::skippedUpdateBuildKey), skipped);
        QCOMPARE(log.lines(), logged.isEmpty() ? QStringList() : QStringList {logged});
    }

    void wholeCheckOverLoopback()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        FeedServer server;
        const QUrl package = server.url("/zorvik-2.0.tar.gz");
        server.setResponse({200, appcast("46", "2.0", package.toEncoded(), "Faster.")});
        Launch launch(clock, defaults, UpdateFeed::networkFetch(clock), "45", "1.4", server.url());
        launch.prompt.checkNow();
        UpdateAlert* alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->messageText(), "Zorvik 2.0 is available");
        QVERIFY(alert->informativeText().startsWith("Faster.\n\nYou’re running 1.4 (45). "));
        QTest::mouseClick(alert->button(0), Qt::LeftButton);
        QTRY_VERIFY(visibleAlerts().isEmpty());
        QCOMPARE(launch.opener->opened, QList<QUrl> {package});
        QCOMPARE(server.requests().size(), 1);
    }

    // Each row is a feed that must end in a single log line and no alert. Several contain build
    // 46, newer than the running 45, so a reader that accepted them would show an offer.
    void badFeedsStayQuiet_data()
    {
        QTest::addColumn<FeedServer::Response>("response");
        QTest::addColumn<QString>("logged");

        const QByteArray item = "<item><sparkle:version>46</sparkle:version></item>";
        // 50 MB is 52428800 bytes, well over the limit of 8388608. The padding comes first, so the
        // release lies beyond the point where reading has to stop.
        QTest::newRow("50 MB") << FeedServer::Response {200, QByteArray(50 * 1024 * 1024, ' ') + appcast("46")}
                               << "[ZorvikUpdate] The update feed is larger than 8388608 bytes; it was not read.";
        QTest::newRow("deeply nested") << FeedServer::Response {200,
            "<rss>" + QByteArray("<a>").repeated(100000) + item + QByteArray("</a>").repeated(100000) + "</rss>"}
                                       << "[ZorvikUpdate] The update feed holds no release that could be read.";
        // One &c; stands for seven of b, each of them four of a, so 28 copies in all. That is tiny
        // next to the size limit, so it is not size that has to stop this feed.
        QTest::newRow("entity-laden") << FeedServer::Response {200,
            "<!DOCTYPE rss [<!ENTITY a 'aaaaaaaaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>"
            "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;'>]><rss><item><title>&c;</title>"
            "<sparkle:version>46</sparkle:version></item></rss>"}
                                      << "[ZorvikUpdate] The update feed holds no release that could be read.";
        // The byte 0xff never occurs in UTF-8, so the text fails at its very first character.
        QTest::newRow("not XML") << FeedServer::Response {200, QByteArray(4096, '\xff')}
                                 << "[ZorvikUpdate] The update feed holds no release that could be read.";
        QTest::newRow("hanging") << FeedServer::Response::hanging()
                                 << "[ZorvikUpdate] The update feed did not answer within 15 s.";
    }

    void badFeedsStayQuiet()
    {
        QFETCH(FeedServer::Response, response);
        QFETCH(QString, logged);

        Log::Capture log;
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        defaults.setValue(UpdatePrompt::hasLaunchedBeforeKey, true);
        FeedServer server;
        server.setResponse(response);
        Launch launch(clock, defaults, UpdateFeed::networkFetch(clock), "45", "1.4", server.url());
        launch.prompt.checkQuietly(90s);
        clock.advance(90s);
        // The request has to reach the server before the clock moves on, so that the timeout below
        // runs out on a request that is really waiting.
        QTRY_COMPARE(server.requests().size(), 1);
        // The timeout is measured on the manual clock, so the hanging row ends without 15 real
        // seconds going by.
        if (response.hang)
            clock.advance(NetworkFetch::timeout);
        // More than the usual 5 s, since the 50 MB and the deeply nested feed take real time to
        // send and read.
        QTRY_COMPARE_WITH_TIMEOUT(launch.busyChanges, (QList<bool> {true, false}), 20000);
        QVERIFY(visibleAlerts().isEmpty());
        QCOMPARE(log.lines(), QStringList {logged});
        // A feed that could not be used is no answer, so the next launch may check again.
        QVERIFY(!defaults.contains(UpdatePrompt::lastUpdateCheckKey));
    }

    // The quiet counterpart of the alert about switched-off checks: the reason goes to the log
    // only. The busy state still turns on and off, so whoever follows it gets a matching pair.
    void withoutFeedAddressNothingIsRead()
    {
        Log::Capture log;
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        defaults.setValue(UpdatePrompt::hasLaunchedBeforeKey, true);
        ScriptedFetch fetch;
        Launch launch(clock, defaults, fetch.function(), "45", "1.4", std::nullopt);
        launch.prompt.checkQuietly(90s);
        clock.advance(90s);
        QTRY_COMPARE(launch.busyChanges, (QList<bool> {true, false}));
        QVERIFY(fetch.requested().isEmpty());
        QVERIFY(visibleAlerts().isEmpty());
        QCOMPARE(log.lines(), QStringList {"[ZorvikUpdate] No update feed address is configured; not checking."});
    }

    void closingThePromptClosesItsAlert()
    {
        ManualClock clock;
        Settings defaults(Settings::Storage::Memory);
        ScriptedFetch fetch;
        fetch.answerWith(appcast("46"));
        // Held by pointer so that it can be destroyed in the middle of the test, while its alert
        // is open.
        auto launch = std::make_unique<Launch>(clock, defaults, fetch.function());
        launch->prompt.checkNow();
        QVERIFY(waitForAlert());
        launch.reset();
        QTRY_VERIFY(visibleAlerts().isEmpty());
        // An alert closed this way counts as no answer, so no skip is stored.
        QVERIFY(!defaults.contains(UpdatePrompt::skippedUpdateBuildKey));
    }
};

// The alerts are widgets, so this needs a full QApplication and a display platform, not the
// guiless main.
QTEST_MAIN(UpdatePromptTests)
#include "UpdatePromptTests.moc"
