// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/screens/PanelScreen.h"

#include <QPointer>
#include <QTest>

using Change = PanelScreen::Change;

// The metatype macros specialise a Qt template, so they stand at global scope, outside the unnamed
// namespace that holds the test's own types.
Q_DECLARE_METATYPE(Change)

namespace {

enum class Step { open, close, toggle };

// One call to make on the panel: `step` picks the method in the switch of changes(), `screen` is
// its argument.
struct Action {
    Step step;
    QString screen;
};

} // namespace

// QTest::addColumn and QFETCH carry column values by metatype, so the list types used as columns
// are declared along with their element types.
Q_DECLARE_METATYPE(QList<Action>)
Q_DECLARE_METATYPE(QList<Change>)

class PanelScreenTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row gives the screen shown at the start (or none), the calls to make, the change expected
    // from each call in the same order, and the screen shown at the end.
    void changes_data()
    {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<QList<Action>>("actions");
        QTest::addColumn<QList<Change>>("expected");
        QTest::addColumn<std::optional<QString>>("after");

        const std::optional<QString> none;
        const std::optional<QString> settings = QStringLiteral("settings");
        QTest::newRow("connections is not hostable")
            << none << QList<Action> {{Step::open, "connections"}} << QList<Change> {Change::unchanged()} << none;
        // A screen that cannot be hosted must not push out the one already shown: the call reports
        // no change and "settings" stays.
        QTest::newRow("connections leaves settings shown") << settings << QList<Action> {{Step::open, "connections"}}
                                                           << QList<Change> {Change::unchanged()} << settings;
        // Opening is idempotent: the first call presents the screen, the second finds it shown
        // already and reports no change.
        QTest::newRow("settings twice") << none << QList<Action> {{Step::open, "settings"}, {Step::open, "settings"}}
                                        << QList<Change> {Change::present("settings"), Change::unchanged()} << settings;
        QTest::newRow("closing another screen")
            << settings << QList<Action> {{Step::close, "agent"}} << QList<Change> {Change::unchanged()} << settings;
        QTest::newRow("closing with nothing shown")
            << none << QList<Action> {{Step::close, "settings"}} << QList<Change> {Change::unchanged()} << none;
        // The same call gives opposite answers depending on state: present while nothing is shown,
        // then dismiss, which ends with no screen.
        QTest::newRow("toggle twice") << none << QList<Action> {{Step::toggle, "settings"}, {Step::toggle, "settings"}}
                                      << QList<Change> {Change::present("settings"), Change::dismiss("settings")}
                                      << none;
        QTest::newRow("toggle of a screen that cannot be hosted")
            << none << QList<Action> {{Step::toggle, "agent"}} << QList<Change> {Change::unchanged()} << none;
        // Screen names are matched exactly, so "Settings" counts as a name that cannot be hosted.
        QTest::newRow("name differs only in case")
            << none << QList<Action> {{Step::open, "Settings"}} << QList<Change> {Change::unchanged()} << none;
    }

    void changes()
    {
        QFETCH(std::optional<QString>, before);
        QFETCH(QList<Action>, actions);
        QFETCH(QList<Change>, expected);
        QFETCH(std::optional<QString>, after);

        PanelScreen panel;
        // The change returned by this opening call is dropped, so `expected` covers the row's
        // actions alone.
        if (before)
            panel.open(*before);
        QList<Change> changes;
        for (const Action& action : actions) {
            switch (action.step) {
            case Step::open:
                changes.append(panel.open(action.screen));
                break;
            case Step::close:
                changes.append(panel.close(action.screen));
                break;
            case Step::toggle:
                changes.append(panel.toggle(action.screen));
                break;
            }
        }
        // Comparing whole lists also checks that there is one change per action, in order.
        QCOMPARE(changes, expected);
        QCOMPARE(panel.presenting(), after);
        QCOMPARE(panel.isPresenting(), after.has_value());
        if (after)
            QVERIFY(panel.isPresenting(*after));
    }

    void sizes_data()
    {
        QTest::addColumn<bool>("showing");
        QTest::addColumn<QSizeF>("panel");
        QTest::addColumn<qreal>("chrome");
        QTest::addColumn<qreal>("screenHeight");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<qreal>("body");

        // With nothing shown the window keeps the panel's own size and the body has no height,
        // whatever the screen offers.
        QTest::newRow("nothing shown") << false << QSizeF(600, 130) << 60.0 << 700.0 << QSizeF(600, 130) << 0.0;
        // The height is limited by the screen here: 700 - 24 = 676 for the window, less 60 of
        // chrome leaves a body of 616. The width stays at the panel's 700, which is above the
        // content's 640.
        QTest::newRow("700 high screen") << true << QSizeF(700, 130) << 60.0 << 700.0 << QSizeF(700, 676) << 616.0;
        // A low screen gives a window of 300, not 300 - 24 = 276, and the body gets 300 - 60 =
        // 240. The panel's width of 500 grows to the content's 640.
        QTest::newRow("300 high screen") << true << QSizeF(500, 130) << 60.0 << 300.0 << QSizeF(640, 300) << 240.0;
        // With room to spare the content decides: 620 of body plus 60 of chrome is 680, far below
        // the screen's 1200.
        QTest::newRow("tall screen") << true << QSizeF(500, 130) << 60.0 << 1200.0 << QSizeF(640, 680) << 620.0;
        // The boundary where both limits meet: 620 + 32 = 652 and 676 - 24 = 652, so the body
        // still gets its full 620.
        QTest::newRow("exactly preferred") << true << QSizeF(640, 130) << 32.0 << 676.0 << QSizeF(640, 652) << 620.0;
    }

    void sizes()
    {
        QFETCH(bool, showing);
        QFETCH(QSizeF, panel);
        QFETCH(qreal, chrome);
        QFETCH(qreal, screenHeight);
        QFETCH(QSizeF, window);
        QFETCH(qreal, body);

        PanelScreen screen;
        if (showing)
            screen.open(QStringLiteral("settings"));
        QCOMPARE(screen.windowSize(panel, chrome, screenHeight), window);
        QCOMPARE(screen.bodyHeight(panel, chrome, screenHeight), body);
    }

    void contentSizeIsTheSameForEveryScreen()
    {
        QCOMPARE(PanelScreen::contentSize("settings"), QSizeF(640, 620));
        QCOMPARE(PanelScreen::contentSize("errand"), QSizeF(640, 620));
    }

    void clipRoundsOnlyTheBottomCorners_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("effective");

        QTest::newRow("roomy") << QSizeF(600, 400) << 24.0 << 24.0;
        // The radius is cut to half the shorter side: a height of 30 allows 15 of the 24 asked
        // for. In the next row a width of 20 allows 10 of 35.
        QTest::newRow("low slot") << QSizeF(600, 30) << 24.0 << 15.0;
        QTest::newRow("narrow slot") << QSizeF(20, 400) << 35.0 << 10.0;
    }

    void clipRoundsOnlyTheBottomCorners()
    {
        QFETCH(QSizeF, size);
        QFETCH(qreal, radius);
        QFETCH(qreal, effective);

        const QPainterPath path = NotchScreenSlot::clipPath(size, radius);
        QCOMPARE(path.boundingRect(), QRectF(QPointF(), size));
        // Square top corners.
        QVERIFY(path.contains(QPointF(0.5, 0.5)));
        QVERIFY(path.contains(QPointF(size.width() - 0.5, 0.5)));
        // Bottom corners cut on the arc of the effective radius: just inside the arc is in, the corner is out.
        const qreal d = effective * (1 - 1 / std::sqrt(2.0));
        // The probe sits half a unit in from both edges. Even at the smallest effective radius,
        // 10, the arc passes about 2.9 in from each edge on the diagonal, so this point must be
        // outside.
        QVERIFY(!path.contains(QPointF(0.5, size.height() - 0.5)));
        QVERIFY(!path.contains(QPointF(size.width() - 0.5, size.height() - 0.5)));
        // For a radius of 24, `d` is about 7.03, so the probe lies 8.03 in from both edges, one
        // unit inside the arc. A larger radius than expected would cut it off.
        QVERIFY(path.contains(QPointF(d + 1, size.height() - d - 1)));
        QVERIFY(path.contains(QPointF(size.width() - d - 1, size.height() - d - 1)));
    }

    void slotHoldsOneViewAtATime()
    {
        NotchScreenSlot slot;
        slot.resize(300, 200);
        slot.show();
        QCOMPARE(slot.cornerRadius(), 35.0);

        // A QPointer turns null when its widget is destroyed, which lets the test see the deletion
        // without touching a dangling pointer.
        QPointer<QWidget> first = new QWidget;
        slot.place(first, 350);
        QCOMPARE(slot.content(), first.data());
        QCOMPARE(slot.desiredHeight(), 350.0);
        QCOMPARE(first->parentWidget(), &slot);
        QCOMPARE(first->geometry(), slot.rect());

        // The placed view follows later size changes of the slot, not just the size at the time of
        // place().
        slot.resize(320, 240);
        QCOMPARE(first->geometry(), slot.rect());

        QPointer<QWidget> second = new QWidget;
        slot.place(second, 96);
        QCOMPARE(slot.content(), second.data());
        QCOMPARE(slot.desiredHeight(), 96.0);
        // Polled through the event loop, so a deferred deletion passes as well as an immediate
        // one.
        QTRY_VERIFY(first.isNull()); // what the slot let go of is gone

        slot.dismiss();
        QCOMPARE(slot.content(), nullptr);
        QCOMPARE(slot.desiredHeight(), 0.0);
        QTRY_VERIFY(second.isNull());

        // A desired height can be set without any content, so dismiss() has to reset it even when
        // there is no view to let go of.
        slot.setDesiredHeight(40);
        slot.dismiss(); // empty: only the height goes back to 0
        QCOMPARE(slot.desiredHeight(), 0.0);
    }
};

QTEST_MAIN(PanelScreenTests)
#include "PanelScreenTests.moc"
