// SPDX-License-Identifier: Apache-2.0

#include "HUD/OpenedUrls.h"
#include "ZorvikHUD/cards/ConnectCardView.h"
#include "ZorvikHUD/cards/LiteCardView.h"
#include "ZorvikHUD/cards/MissionCardView.h"
#include "ZorvikHUD/cards/PrimaryPillView.h"
#include "ZorvikHUD/cards/TickPulse.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikHUD/design/ZorvikDesign.h"
#include "ZorvikKit/ManualClock.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Each title is built from its id, so "b" becomes "Title of b" and a test can tell from the status
// line which step was picked. The order given is kept, since steps are numbered by their position.
QList<AgentStep> plan(std::initializer_list<const char*> ids)
{
    QList<AgentStep> steps;
    for (const char* id : ids)
        steps.append({QString::fromLatin1(id), QStringLiteral("Title of ") + QString::fromLatin1(id)});
    return steps;
}

} // namespace

// Checks the mission, lite and connect cards and the pulse curve of the ticks. The arithmetic is
// mostly reached through static functions, which need no window; live cards are driven by calls
// and clicks and then asked for their texts, states and heights. QTest runs the private slots in
// turn, and a slot ending in _data supplies the rows for its namesake. A failed QCOMPARE returns
// from its own function, so later slots still run.
class AgentCardsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void planningLine_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("line");
        // Zero takes the plural. The literals fit a QString column because QTest converts const
        // char* from UTF-8, which the dash depends on.
        QTest::newRow("none") << 0 << "Planning — 0 steps";
        QTest::newRow("one") << 1 << "Planning — 1 step";
        QTest::newRow("three") << 3 << "Planning — 3 steps";
    }

    void planningLine()
    {
        QFETCH(int, steps);
        QFETCH(QString, line);
        QCOMPARE(MissionCardView::planningLine(steps), line);
    }

    void missionLayout()
    {
        // With 12 of padding on either side, 400 leaves 376 for the text rows. Ticks are 8 wide
        // and start 15 apart: 12, 27, 42. The count is right-aligned at 400 - 12 - 20 = 368.
        // Ticks, track and count share the centre line y = 42.
        const auto layout = MissionCardView::layoutFor(400, 3, QSizeF(20, 12));
        QCOMPARE(layout.request, QRectF(12, 12, 376, 16));
        QCOMPARE(layout.ticks, (QList<QRectF> {QRectF(12, 38, 8, 8), QRectF(27, 38, 8, 8), QRectF(42, 38, 8, 8)}));
        QCOMPARE(layout.count, QRectF(368, 36, 20, 12));
        // The track starts where a fourth tick would, 12 + 3 * 15 = 57, and stops 7 short of the
        // count. At a card width of 60 the same sum gives 28 - 57 - 7 = -36, hence the clamp to
        // zero checked below.
        QCOMPARE(layout.track, QRectF(57, 41.5, 368 - 57 - 7, 1));
        QCOMPARE(layout.now, QRectF(12, 56, 376, 18));
        // No steps: the track starts at 12.
        QCOMPARE(MissionCardView::layoutFor(400, 0, QSizeF(20, 12)).track.left(), 12.0);
        // A card narrower than its count keeps the track at zero width.
        QCOMPARE(MissionCardView::layoutFor(60, 3, QSizeF(20, 12)).track.width(), 0.0);
    }

    void emptyMission()
    {
        MissionCardView card(QString(), {});
        QCOMPARE(card.requestText(), QStringLiteral("On it."));
        QCOMPARE(card.nowText(), QStringLiteral("Planning — 0 steps"));
        QCOMPARE(card.countText(), QStringLiteral("0/0"));
        // The last row ends at 56 + 18 = 74, and 12 of padding makes 86, with or without steps.
        QCOMPARE(card.desiredHeight(), 86.0);
        QVERIFY(!card.fitsContent());
        // Read a second time because asking for the height and the fit must not alter the text.
        QCOMPARE(card.requestText(), QStringLiteral("On it."));
    }

    void missionProgress()
    {
        MissionCardView card(QStringLiteral("Find the invoice"), plan({"a", "b", "c"}));
        QCOMPARE(card.countText(), QStringLiteral("0/3"));
        QCOMPARE(card.tickState(1), MissionCardView::TickState::waiting);

        // Step b may start while a still waits: the line shows the position in the plan, not how
        // many steps have begun.
        card.stepStart(QStringLiteral("b"));
        QCOMPARE(card.nowText(), QStringLiteral("Step 2/3 — Title of b"));
        QCOMPARE(card.tickState(1), MissionCardView::TickState::running);
        QVERIFY(card.tickPulses(1));
        QCOMPARE(card.countText(), QStringLiteral("0/3"));

        // The count is of steps that have a result, so reporting b twice still gives 1/3.
        card.stepResult(QStringLiteral("b"), true);
        card.stepResult(QStringLiteral("b"), true);
        QCOMPARE(card.countText(), QStringLiteral("1/3"));
        QCOMPARE(card.tickState(1), MissionCardView::TickState::succeeded);
        QVERIFY(!card.tickPulses(1));
        QCOMPARE(card.nowText(), QStringLiteral("Step 2/3 — Title of b")); // results leave the line alone

        card.stepResult(QStringLiteral("zz"), false); // not in the plan
        QCOMPARE(card.countText(), QStringLiteral("1/3"));
        // An unknown id is ignored on start just as on result, so the line keeps naming b.
        card.stepStart(QStringLiteral("zz"));
        QCOMPARE(card.nowText(), QStringLiteral("Step 2/3 — Title of b"));

        // Steps can run side by side, each with its own pulse.
        card.stepStart(QStringLiteral("a"));
        card.stepStart(QStringLiteral("c"));
        QVERIFY(card.tickPulses(0) && card.tickPulses(2));
        card.stepResult(QStringLiteral("c"), false);
        QCOMPARE(card.tickState(2), MissionCardView::TickState::failed);
        // With no closing text, a failed run shows a stock word. Step a never got a result, so it
        // stops pulsing but stays in the running state; the count is b's success plus c's failure,
        // 2/3.
        card.done(false, QString());
        QCOMPARE(card.nowText(), QStringLiteral("Stopped."));
        QCOMPARE(card.nowColor(), HUDCardPalette::bad());
        QVERIFY(!card.tickPulses(0));
        QCOMPARE(card.tickState(0), MissionCardView::TickState::running); // ticks keep their colours
        QCOMPARE(card.countText(), QStringLiteral("2/3"));
    }

    void missionOutcome()
    {
        MissionCardView card(QStringLiteral("x"), plan({"a"}));
        // The run may finish although step a never started; the closing text replaces the planning
        // line.
        card.done(true, QStringLiteral("Found it in Downloads."));
        QCOMPARE(card.nowText(), QStringLiteral("Found it in Downloads."));
        QCOMPARE(card.nowColor(), HUDCardPalette::good());
        MissionCardView plain(QStringLiteral("x"), plan({"a"}));
        plain.done(true, QString());
        QCOMPARE(plain.nowText(), QStringLiteral("Fetched."));
        // Repeated ids: the first matching step answers.
        MissionCardView repeated(QStringLiteral("x"), {{"a", "first"}, {"a", "second"}});
        repeated.stepStart(QStringLiteral("a"));
        QCOMPARE(repeated.nowText(), QStringLiteral("Step 1/2 — first"));
    }

    void tickPulseShape()
    {
        // A pulse runs from 0 to 1 and peaks halfway: the border goes 0, 4, 0, while the scale
        // grows from half to full size.
        QCOMPARE(TickPulse::scaleAt(0), 0.5);
        QCOMPARE(TickPulse::borderAt(0), 0.0);
        QCOMPARE(TickPulse::scaleAt(0.5), 1.0);
        QCOMPARE(TickPulse::borderAt(0.5), 4.0);
        QCOMPARE(TickPulse::borderAt(1), 0.0);
        QVERIFY(std::abs(TickPulse::borderAt(0.25) - 2.0) < 1e-9);
    }

    void liteWidth_data()
    {
        QTest::addColumn<double>("text");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("width");
        // The text is limited to 420, 42 is added, and the sum is limited to the host: 100 + 42 =
        // 142, 420 + 42 = 462, and 462 cut to 300.
        QTest::newRow("short") << 100.0 << 476.0 << 142.0;
        QTest::newRow("capped at 420") << 900.0 << 476.0 << 462.0;
        QTest::newRow("host narrower") << 900.0 << 300.0 << 300.0;
    }

    void liteWidth()
    {
        QFETCH(double, text);
        QFETCH(double, max);
        QFETCH(double, width);
        QCOMPARE(LiteCardView::widthFor(text, max), width);
    }

    void liteCard()
    {
        LiteCardView card(QStringLiteral("Reading your inbox"));
        QCOMPARE(card.desiredHeight(), 34.0);
        QVERIFY(card.fitsContent());
        const double textWidth = std::ceil(card.label()->naturalSize().width());
        QCOMPARE(card.desiredWidth(476), textWidth + 42);
        // 400 letters measure more than 420, so the width stops at 462, but text() must still
        // return the whole string.
        card.setText(QString(400, QLatin1Char('x')));
        QCOMPARE(card.desiredWidth(476), 462.0);
        QCOMPARE(card.text(), QString(400, QLatin1Char('x')));
    }

    void connectHeights()
    {
        // The height is rounded up and kept between one line and three. At 16 a line, 12 becomes
        // 16, 40.2 becomes 41 and 90 becomes 48.
        QCOMPARE(ConnectCardView::bandTextHeightFor(12.0, 16, 300), 16.0);
        QCOMPARE(ConnectCardView::bandTextHeightFor(40.2, 16, 300), 41.0);
        QCOMPARE(ConnectCardView::bandTextHeightFor(90.0, 16, 300), 48.0);
        // Without a measured height, one line is assumed.
        QCOMPARE(ConnectCardView::bandTextHeightFor(std::nullopt, 16, 1), 16.0);
    }

    // Not yet placed: laid out for 477 points; the sentence plus 102, then plus 57 once the page is open.
    void connectCardOpensOnlyHttps()
    {
        // The clock and the URL list are declared ahead of host, so they outlive the cards that
        // host deletes as its children.
        ManualClock clock;
        OpenedUrls opened;
        QWidget host;
        host.resize(500, 300);
        auto* card = new ConnectCardView(QStringLiteral("Gmail"), QStringLiteral("https://example.com/ok"), clock);
        QCOMPARE(card->title(), QStringLiteral("Gmail"));
        QCOMPARE(card->sentence(), QStringLiteral("I need your OK to reach Gmail."));
        const double band = card->bandTextHeight(477);
        QCOMPARE(card->desiredHeight(), band + 102);
        int heightChanges = 0;
        int dismissals = 0;
        card->onHeightChange = [&] { ++heightChanges; };
        card->onDismiss = [&] { ++dismissals; };
        card->setParent(&host);
        card->setGeometry(12, 4, 476, int(card->desiredHeight()));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QTest::mouseClick(card->approvalButton(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(opened.urls, (QList<QUrl> {QUrl(QStringLiteral("https://example.com/ok"))}));
        QVERIFY(card->isOpened());
        QCOMPARE(card->sentence(), QStringLiteral("Approve it in your browser, then just ask me again."));
        QVERIFY(!card->approvalButton()->isVisible());
        QCOMPARE(heightChanges, 1);
        // The card now has its real width, 476, so the band is measured for that. With the button
        // hidden, the fixed part is 45 less than before.
        QCOMPARE(card->desiredHeight(), card->bandTextHeight(476) + 57);
        // Dismissal is due 6 s after the click: 5.9 s must not trigger it, the last 100 ms must.
        // The clock is moved by hand, so the test does not wait.
        clock.advance(5900ms);
        QCOMPARE(dismissals, 0);
        clock.advance(100ms);
        QCOMPARE(dismissals, 1);

        auto* plain
            = new ConnectCardView(QStringLiteral("Slack"), QStringLiteral("http://example.com/ok"), clock, &host);
        plain->onDismiss = [&] { ++dismissals; };
        plain->setGeometry(12, 200, 476, int(plain->desiredHeight()));
        // Needed because Qt does not itself show children added to a parent that is already
        // visible.
        plain->show();
        QTest::mouseClick(plain->approvalButton(), Qt::LeftButton, {}, QPoint(5, 5));
        // For a plain http address the list stays at the one earlier URL, yet the card still turns
        // to its opened state and asks to be dismissed after 6 s.
        QCOMPARE(opened.urls.size(), 1);
        QVERIFY(plain->isOpened());
        clock.advance(6s);
        QCOMPARE(dismissals, 2);

        // A card that is gone by then asks for nothing.
        auto* gone
            = new ConnectCardView(QStringLiteral("Drive"), QStringLiteral("https://example.com/d"), clock, &host);
        gone->onDismiss = [&] { ++dismissals; };
        gone->setGeometry(12, 200, 476, int(gone->desiredHeight()));
        gone->show();
        QTest::mouseClick(gone->approvalButton(), Qt::LeftButton, {}, QPoint(5, 5));
        // Deleted while its dismissal is pending. The next 6 s must not run its callback, so the
        // total stays at 2.
        delete gone;
        clock.advance(6s);
        QCOMPARE(dismissals, 2);
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output is included right after, once the
// class is complete.
QTEST_MAIN(AgentCardsTests)
#include "AgentCardsTests.moc"
