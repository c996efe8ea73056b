// SPDX-License-Identifier: Apache-2.0

#include "HUD/PointerEvents.h"
#include "ZorvikHUD/cards/PrimaryPillView.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/HoverIconButton.h"
#include "ZorvikHUD/design/KeycapChipsView.h"
#include "ZorvikHUD/design/PaddedAskCell.h"
#include "ZorvikHUD/design/ZorvikDesign.h"
#include "ZorvikHUD/native/SlimRowView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTest>

namespace {

// A parent that counts the presses its children pass on.
class PressCounter : public QWidget {
public:
    // Stays at zero as long as the child keeps its presses to itself, which is how the tests tell
    // a handled click from an ignored one.
    int presses = 0;

protected:
    // Qt hands a mouse press that a child ignores on to its parent, and that is the only way a
    // press aimed at a control gets here. Accepting it ends its journey.
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

} // namespace

// Tests the small controls one by one on a shared host and then the slim row that combines them.
// Looks are read as targets, such as scaleTarget and backgroundTarget, straight after each event,
// so the tests need not wait for an animation to finish.
class ControlsTests : public QObject {
    Q_OBJECT

    std::unique_ptr<PressCounter> host;

    // Puts a control at a known place in the host, which then owns it, so a test must not delete
    // what it gets back. The control is 60 by 28, so local points such as (5, 5) are inside and
    // (100, 5) or (150, 5) are outside.
    template<class Control> Control* placed(Control* control)
    {
        // setParent hides a widget, so show has to come after it.
        control->setParent(host.get());
        control->setGeometry(10, 10, 60, 28);
        control->show();
        return control;
    }

private Q_SLOTS:
    void init()
    {
        host = std::make_unique<PressCounter>();
        host->resize(200, 100);
        host->show();
    }

    // Deleting the host deletes the controls placed in it, so no control or press count reaches
    // the next test.
    void cleanup() { host.reset(); }

    void buttonWidth()
    {
        const QFont font = ZorvikDesign::Typography::system(13.5);
        // The arguments are the glyph, its font, whether the glyph turns on hover, and the name
        // read out by assistive technology.
        HoverIconButton narrow(QStringLiteral("+"), font, false, QStringLiteral("Connections"));
        // A single plus sign with its padding is narrower than 28, so the minimum width applies.
        // The longer word below takes its text width rounded up, plus 8.
        QCOMPARE(narrow.desiredWidth(), 28.0);
        const QString word = QStringLiteral("Connections and more");
        HoverIconButton wide(word, font, false, QStringLiteral("Wide"));
        QCOMPARE(wide.desiredWidth(), std::ceil(QFontMetricsF(font).horizontalAdvance(word)) + 8);
        QCOMPARE(wide.accessibleName(), QStringLiteral("Wide"));
    }

    // A press dragged out and released outside does not act; dragged back in, the release acts.
    void buttonPressAndDrag()
    {
        auto* button = placed(new HoverIconButton(
            QStringLiteral("✕"), ZorvikDesign::Typography::system(12.5), false, QStringLiteral("Don't do it")));
        int presses = 0;
        button->setOnPress([&] { ++presses; });

        PointerEvents::enter(button);
        PointerEvents::press(button, {5, 5});
        QCOMPARE(button->scaleTarget(), HoverIconButton::pressedScale);
        PointerEvents::drag(button, {100, 5});
        // Leaving the button with the mouse held only undoes the pressed look. The press itself is
        // still pending, which is why dragging back in below shrinks the button again.
        QCOMPARE(button->scaleTarget(), 1.0);
        PointerEvents::release(button, {100, 5});
        QCOMPARE(presses, 0);

        PointerEvents::press(button, {5, 5});
        PointerEvents::drag(button, {100, 5});
        PointerEvents::drag(button, {6, 6});
        QCOMPARE(button->scaleTarget(), HoverIconButton::pressedScale);
        PointerEvents::release(button, {6, 6});
        QCOMPARE(presses, 1);
        QCOMPARE(button->scaleTarget(), 1.0);
        // The button accepted both presses, even the one released outside, so neither reached the
        // host.
        QCOMPARE(host->presses, 0);
    }

    void buttonHoverLooks()
    {
        auto* gear = placed(new HoverIconButton(
            QStringLiteral("⚙"), ZorvikDesign::Typography::system(15), true, QStringLiteral("Settings")));
        // The action does nothing but has to be there: a button without one ignores hovering, and
        // the looks below would never change.
        gear->setOnPress([] {});
        QCOMPARE(gear->glyphColor(), HUDCardPalette::text2());
        QCOMPARE(gear->backgroundTarget(), QColor(Qt::transparent));

        PointerEvents::enter(gear);
        QCOMPARE(gear->glyphColor(), HUDCardPalette::text());
        QCOMPARE(gear->backgroundTarget(), HUDCardPalette::surface2());
        QCOMPARE(gear->turnTarget(), HoverIconButton::hoverTurnDegrees);

        // Leaving while pressed releases the press and brings back the resting look and the upright glyph.
        PointerEvents::press(gear, {5, 5});
        // No release event is sent here, so leaving alone has to clear both the press and the
        // hover.
        PointerEvents::leave(gear);
        QCOMPARE(gear->scaleTarget(), 1.0);
        QCOMPARE(gear->turnTarget(), 0.0);
        QCOMPARE(gear->glyphColor(), HUDCardPalette::text2());
        QCOMPARE(gear->backgroundTarget(), QColor(Qt::transparent));
        QCOMPARE(gear->borderWidthTarget(), 0.0);
    }

    void buttonToggle()
    {
        auto* dock = placed(new HoverIconButton(
            QStringLiteral("➤"), ZorvikDesign::Typography::system(13.5), false, QStringLiteral("Move Zorvik")));
        dock->setOnPress([] {});
        // The on look does not depend on the pointer, which has not entered yet.
        dock->setOn(true);
        QCOMPARE(dock->glyphColor(), HUDStateStyle::brandAccent());
        QCOMPARE(dock->backgroundTarget(), HUDCardPalette::accentQuiet());
        QCOMPARE(dock->borderWidthTarget(), 1.0);
        QCOMPARE(dock->turnTarget(), 0.0); // only the gear turns

        // Turned on while hovered: the on look with its border and the accent glyph.
        dock->setOn(false);
        PointerEvents::enter(dock);
        dock->setOn(true);
        QCOMPARE(dock->glyphColor(), HUDStateStyle::brandAccent());
        QCOMPARE(dock->backgroundTarget(), HUDCardPalette::accentQuiet());
        QCOMPARE(dock->borderWidthTarget(), 1.0);
        // Turned off while hovered: the resting look of an off toggle, until the pointer comes in again.
        dock->setOn(false);
        QCOMPARE(dock->glyphColor(), HUDCardPalette::text2());
        QCOMPARE(dock->backgroundTarget(), QColor(Qt::transparent));
        QCOMPARE(dock->borderWidthTarget(), 0.0);
    }

    // Without an action the button ignores the pointer: no highlight, no hand, clicks reach its parent.
    void buttonWithoutAction()
    {
        auto* button = placed(new HoverIconButton(
            QStringLiteral("+"), ZorvikDesign::Typography::system(13.5), false, QStringLiteral("x")));
        PointerEvents::enter(button);
        QCOMPARE(button->backgroundTarget(), QColor(Qt::transparent));
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
        // The press falls through to the host, so a dead button doesn't swallow clicks meant for
        // what lies behind it.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(host->presses, 1);
        // The false result tells assistive technology that nothing was pressed.
        QVERIFY(!button->accessibilityPerformPress());
        button->setOnPress([] {});
        // The cursor follows the action as soon as one is set, without waiting for the pointer to
        // enter again.
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }

    // Assistive technology sees a button it can press.
    void accessiblePress()
    {
        auto* button = placed(new HoverIconButton(
            QStringLiteral("+"), ZorvikDesign::Typography::system(13.5), false, QStringLiteral("Connections")));
        int presses = 0;
        button->setOnPress([&] { ++presses; });
        // Qt keeps this interface in its own cache, so the test must not delete it.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
        QVERIFY(access);
        QCOMPARE(access->role(), QAccessible::Button);
        QCOMPARE(access->text(QAccessible::Name), QStringLiteral("Connections"));
        QVERIFY(access->actionInterface());
        // The press arrives through the accessibility interface with no mouse event at all, and
        // still runs the same action once.
        access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(presses, 1);
    }

    void pillPressDragAndHover()
    {
        auto* pill = placed(new PrimaryPillView(QStringLiteral("Yes")));
        int presses = 0;
        pill->setOnPress([&] { ++presses; });
        QCOMPARE(pill->accessibleName(), QStringLiteral("Yes"));

        PointerEvents::enter(pill);
        QVERIFY(pill->isHovered());
        QCOMPARE(pill->scaleTarget(), 1.03);
        QCOMPARE(pill->glowOpacityTarget(), 0.18);
        QVERIFY(pill->isBreathing());

        PointerEvents::press(pill, {5, 5});
        QCOMPARE(pill->scaleTarget(), 0.97);
        PointerEvents::drag(pill, {150, 5});
        // Dragged outside, the pill goes back to its hovered scale of 1.03 and not to 1.0, because
        // no leave event has come. It drops to 1.0 only after the leave below.
        QCOMPARE(pill->scaleTarget(), 1.03);
        PointerEvents::release(pill, {150, 5});
        QCOMPARE(presses, 0);
        PointerEvents::press(pill, {5, 5});
        PointerEvents::drag(pill, {150, 5});
        PointerEvents::drag(pill, {5, 5});
        PointerEvents::release(pill, {5, 5});
        QCOMPARE(presses, 1);

        PointerEvents::leave(pill);
        QVERIFY(!pill->isBreathing());
        QCOMPARE(pill->scaleTarget(), 1.0);
        QCOMPARE(pill->glowOpacityTarget(), 0.0);
        // The pointer has already left, so this press works without any hover and brings the count
        // to 2.
        QVERIFY(pill->accessibilityPerformPress());
        QCOMPARE(presses, 2);
    }

    // As with the icon button, a pill without an action takes no hover, lets the click through to
    // its parent and reports a failed accessibility press.
    void pillWithoutAction()
    {
        auto* pill = placed(new PrimaryPillView(QStringLiteral("Open")));
        PointerEvents::enter(pill);
        QVERIFY(!pill->isHovered());
        QCOMPARE(pill->glowOpacityTarget(), 0.0);
        QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(host->presses, 1);
        QVERIFY(!pill->accessibilityPerformPress());
    }

    void askCellDrawingRect_data()
    {
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<QRectF>("expected");
        // The text is inset by 9 points on both sides, 200 - 18 = 182, and the line is centred:
        // (28 - 16) / 2 = 6.
        QTest::newRow("single line in a 28-point field") << QRectF(0, 0, 200, 28) << 16.0 << QRectF(9, 6, 182, 16);
        // The height is cut to the field's 12 points. Centring the full 16 would start the text at
        // -2, above the field.
        QTest::newRow("line taller than the field") << QRectF(0, 0, 200, 12) << 16.0 << QRectF(9, 0, 182, 12);
        QTest::newRow("offset field") << QRectF(10, 20, 100, 30) << 20.0 << QRectF(19, 25, 82, 20);
    }

    void askCellDrawingRect()
    {
        QFETCH(QRectF, bounds);
        QFETCH(double, lineHeight);
        QFETCH(QRectF, expected);
        QCOMPARE(PaddedAskCell::drawingRect(bounds, lineHeight), expected);
    }

    void askCellPadsItsText()
    {
        PaddedAskCell field;
        QCOMPARE(field.textMargins(), QMargins(9, 0, 9, 0));
        QVERIFY(!field.hasFrame());
        // The mask picks out the vertical bits, so the horizontal alignment doesn't matter here.
        // Centring replaces the top and bottom margins, which are zero.
        QCOMPARE(field.alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
    }
    void rowLayout()
    {
        const auto layout = SlimRowView::layoutFor(QSizeF(501, 44), QSizeF(50, 16), {28, 28, 28}, 44);
        QCOMPARE(layout.wordmark, QRectF(16, 14, 50, 16));
        // The row is laid out from the right. The last button ends 11 points before the edge, 501
        // - 11 - 28 = 462, and the others follow to its left with gaps of 8, at 426 and 390.
        QCOMPARE(
            layout.buttons, (QList<QRectF> {QRectF(390, 8, 28, 28), QRectF(426, 8, 28, 28), QRectF(462, 8, 28, 28)}));
        // The 44-point keycaps end 8 points before the first button: 390 - 8 - 44 = 338.
        QCOMPARE(layout.keycaps, QRectF(338, 12, 44, 20));
        QCOMPARE(layout.separator, QRectF(326, 13.5, 1, 17));
        // The ask field fills what is left between the two sides. It starts 8 points after the
        // wordmark, 16 + 50 + 8 = 74, and ends at 315, 11 points before the separator. In the
        // 200-point row below, that end would fall at 14, left of the start, so the minimum width
        // takes over.
        QCOMPARE(layout.ask, QRectF(74, 8, 330 - 15 - 74, 28));
        // A narrow row keeps the ask field 60 wide, even over the separator.
        QCOMPARE(SlimRowView::layoutFor(QSizeF(200, 44), QSizeF(50, 16), {28, 28, 28}, 44).ask.width(), 60.0);
    }

    void rowNames()
    {
        SlimRowView row;
        QCOMPARE(row.wordmarkText(), QStringLiteral("Zorvik"));
        QCOMPARE(row.askField()->placeholderText(), QStringLiteral("Ask Zorvik…"));
        row.setAssistantName(QStringLiteral("Ada"));
        QCOMPARE(row.wordmarkText(), QStringLiteral("Ada"));
        QCOMPARE(row.askField()->accessibleName(), QStringLiteral("Ask Ada"));
        // An empty name brings back the default, so the placeholder never reads "Ask" followed by
        // nothing.
        row.setAssistantName(QString());
        QCOMPARE(row.askField()->placeholderText(), QStringLiteral("Ask Zorvik…"));
        row.setAssistantName(QStringLiteral("Q"));
        QCOMPARE(row.wordmarkText(), QStringLiteral("Q"));
        QCOMPARE(row.controls().size(), 3);
        QCOMPARE(row.controls()[2]->glyph(), QStringLiteral("⚙"));
        QCOMPARE(row.keycapChips()->glyphs(), (QStringList {"Ctrl", "Alt"}));
        QCOMPARE(row.keycapTip(), QStringLiteral("Hold Ctrl+Alt to talk"));
        // The keycaps follow the bound shortcut, and the row makes room for them.
        row.resize(600, 40);
        // The width is taken before the shortcut changes, to compare with the width for three
        // keys.
        const int twoKeys = row.keycapChips()->geometry().width();
        row.setHoldKeys({QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("Space")});
        QCOMPARE(row.keycapChips()->glyphs(), (QStringList {"Ctrl", "Shift", "Space"}));
        QCOMPARE(row.keycapTip(), QStringLiteral("Hold Ctrl+Shift+Space to talk"));
        QVERIFY(row.keycapChips()->geometry().width() > twoKeys);
    }

    void rowSubmitsTrimmedAsks()
    {
        SlimRowView row;
        row.resize(501, 44);
        QStringList sent;
        row.onSubmit = [&](const QString& text) { sent.append(text); };
        row.askField()->setText(QStringLiteral("   "));
        QTest::keyClick(row.askField(), Qt::Key_Return);
        QVERIFY(sent.isEmpty());
        // An ask of only spaces is neither sent nor cleared. The field is emptied only when
        // something has been sent.
        QCOMPARE(row.askField()->text(), QStringLiteral("   "));
        row.askField()->setText(QStringLiteral("  what's next?  "));
        QTest::keyClick(row.askField(), Qt::Key_Return);
        QCOMPARE(sent, QStringList {"what's next?"});
        QVERIFY(row.askField()->text().isEmpty());
    }

    void rowButtonsAndDock()
    {
        SlimRowView row;
        row.resize(501, 44);
        row.show();
        QStringList opened;
        row.onOpen = [&](const QString& control) { opened.append(control); };
        for (HoverIconButton* button : row.controls())
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
        // The names arrive in the order of controls(), which also fixes the order of the buttons
        // in the row.
        QCOMPARE(opened, (QStringList {"open_connections", "toggle_dock_cursor", "open_settings"}));
        // The click on the dock button was only reported. The row keeps its old look and tip until
        // setDocked says that the state has changed.
        QCOMPARE(row.dockControl()->toolTip(), QStringLiteral("Dock Cursor"));
        row.setDocked(true);
        QVERIFY(row.dockControl()->isOn());
        QCOMPARE(row.dockControl()->toolTip(), QStringLiteral("Undock Cursor"));
        QCOMPARE(row.dockControl()->glyphColor(), HUDStateStyle::brandAccent());
        row.setDocked(false);
        QCOMPARE(row.dockControl()->toolTip(), QStringLiteral("Dock Cursor"));
        QCOMPARE(row.keycapTipRect(), row.keycapChips()->geometry());
    }

    void rowAskFieldLooks()
    {
        SlimRowView row;
        row.resize(501, 44);
        row.show();
        // A field gains keyboard focus only in an active window, so the row must be active before
        // setFocus can change its border.
        QVERIFY(QTest::qWaitForWindowActive(&row));
        QCOMPARE(row.askField()->fieldBorder(), HUDCardPalette::borderControl());
        row.askField()->setFocus();
        // Focus may arrive a little later through the event loop, so the check is repeated until
        // it passes or times out.
        QTRY_COMPARE(row.askField()->fieldBorder(), HUDStateStyle::brandAccent());
        QCOMPARE(row.askField()->fieldBackground(), HUDCardPalette::surface3());
        row.askField()->clearFocus();
        QTRY_COMPARE(row.askField()->fieldBorder(), HUDCardPalette::borderControl());
    }
};

QTEST_MAIN(ControlsTests)
#include "ControlsTests.moc"
