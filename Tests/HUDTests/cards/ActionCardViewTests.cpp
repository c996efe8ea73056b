// SPDX-License-Identifier: Apache-2.0

#include "HUD/OpenedUrls.h"
#include "HUD/PointerEvents.h"
#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/cards/PrimaryPillView.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/HoverIconButton.h"
#include "ZorvikHUD/design/ZorvikDesign.h"

#include <QAccessible>
#include <QTest>

// Checks how an action card looks and behaves in its three forms: proposal, expanded card and
// pill. The first tests call static functions that choose the form and work out heights, widths
// and rectangles from plain numbers. The later ones build real cards in a host widget, apply new
// specs to them and press their buttons and links. State and the host's collapsing choose the
// form, the form sets the height, and the host then places the card at that height. The
// declarations here let Qt Test hold the form and optional heights in table columns.
Q_DECLARE_METATYPE(ActionCardView::Form)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Title and pill text differ on purpose, so a test can tell which of them a form shows. Detail and
// link stay absent until a test sets them.
ActionCardSpec card(ActionCardState state, QList<ActionCardField> fields = {})
{
    ActionCardSpec spec;
    spec.id = QStringLiteral("c1");
    spec.app = QStringLiteral("gmail");
    spec.title = QStringLiteral("Reply to Ann");
    spec.pill = QStringLiteral("Draft ready");
    spec.state = state;
    spec.fields = std::move(fields);
    return spec;
}

// Makes a text field unless told otherwise, which keeps the field lists below short.
ActionCardField field(
    const QString& label, QStringList values, ActionCardField::Kind kind = ActionCardField::Kind::text)
{
    return {label, std::move(values), kind};
}

// A card inside a host of the given width, laid out at its desired height as a slot would.
struct Hosted {
    // The host owns the view as its child widget, so the plain pointer below is valid for as long
    // as this struct lives.
    QWidget host;
    ActionCardView* view;

    Hosted(const ActionCardSpec& spec, int width = 400, bool collapses = false)
    {
        // The width is set before the view exists, because the card measures its text against the
        // host's width.
        host.resize(width, 400);
        view = new ActionCardView(spec, collapses, GlassPanelView::Ground::material, &host);
        place();
        // Shown last, when the view is already a child in its place, so that it appears together
        // with its host.
        host.show();
    }

    // The 24 points taken off match what the card assumes when it measures inside a host: 400
    // gives 376. Call it again after applying a spec that changes the height, as the geometry is
    // fixed here.
    void place() { view->setGeometry(12, 4, host.width() - 24, int(view->desiredHeight())); }
};

} // namespace

class ActionCardViewTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forms_data()
    {
        // States travel through the tables as plain integers and are cast back to the enum before
        // use.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("collapses");
        QTest::addColumn<ActionCardView::Form>("form");
        // A proposal ignores the collapsing flag, since it waits for an answer and has to show its
        // footer.
        QTest::newRow("proposed") << int(ActionCardState::proposed) << false << ActionCardView::Form::proposal;
        QTest::newRow("proposed, collapsing host")
            << int(ActionCardState::proposed) << true << ActionCardView::Form::proposal;
        // Pending is the one state whose form depends on the host: expanded normally, a pill where
        // the host collapses cards.
        QTest::newRow("pending") << int(ActionCardState::pending) << false << ActionCardView::Form::expanded;
        QTest::newRow("pending, collapsing host")
            << int(ActionCardState::pending) << true << ActionCardView::Form::pill;
        // The states that end a card are pills even in a host that does not collapse.
        for (auto state :
            {ActionCardState::done, ActionCardState::failed, ActionCardState::unconfirmed, ActionCardState::cleared}) {
            QTest::addRow("%s", qPrintable(ActionCardState(state).rawValue()))
                << int(state) << false << ActionCardView::Form::pill;
        }
    }

    void forms()
    {
        QFETCH(int, state);
        QFETCH(bool, collapses);
        QFETCH(ActionCardView::Form, form);
        QCOMPARE(ActionCardView::formFor(ActionCardState::Value(state), collapses), form);
    }

    void bandHeights_data()
    {
        QTest::addColumn<std::optional<double>>("measured");
        QTest::addColumn<double>("height");
        // The rule is the text height rounded up plus 16, held between 36 and 134. Here 300 + 16
        // is far over the cap.
        QTest::newRow("long text, capped and scrolling") << std::optional(300.0) << 134.0;
        // 14 + 16 = 30 is below the minimum, so the band gets 36; a height of 20 gives exactly 36
        // by the sum.
        QTest::newRow("one short line") << std::optional(14.0) << 36.0;
        QTest::newRow("exactly 20") << std::optional(20.0) << 36.0;
        // Rounded up to 32, plus 16, makes 48.
        QTest::newRow("two lines") << std::optional(31.2) << 48.0;
        // 117.4 rounds up to 118, and 118 + 16 is just the 134 of the cap.
        QTest::newRow("just under the cap") << std::optional(117.4) << 134.0;
        // Without a measured height the band takes the minimum.
        QTest::newRow("chips or too narrow") << std::optional<double>() << 36.0;
    }

    void bandHeights()
    {
        QFETCH(std::optional<double>, measured);
        QFETCH(double, height);
        QCOMPARE(ActionCardView::bandHeight(measured), height);
    }

    void measures()
    {
        // Header 40, closing rule 1 and footer 44 add up to 85. Each band then adds its own height
        // and a rule of 1.
        QCOMPARE(ActionCardView::proposedHeight({}), 85.0);
        QCOMPARE(ActionCardView::proposedHeight({36, 134}), 40 + 37 + 135 + 1 + 44.0);
        // Three rows need 122, and a link adds 42: the button's 32 and 10 of space.
        QCOMPARE(ActionCardView::expandedHeight(3, true), 164.0);
        QCOMPARE(ActionCardView::expandedHeight(3, false), 122.0);
        // A detail line adds 16 to the pill.
        QCOMPARE(ActionCardView::pillHeight(false), 36.0);
        QCOMPARE(ActionCardView::pillHeight(true), 52.0);
        // A labelled band loses 84 points of its width and an unlabelled one 26. At 50 the first
        // would be negative, so it stops at 0.
        QCOMPARE(ActionCardView::bandTextWidth(400, true), 316.0);
        QCOMPARE(ActionCardView::bandTextWidth(400, false), 374.0);
        QCOMPARE(ActionCardView::bandTextWidth(50, true), 0.0);
        // The card's own width comes first, then the host's less 24, then 477. A width of 0.5 is
        // too small to count and 1 - 24 is negative, so that line gets 477 as well.
        QCOMPARE(ActionCardView::layoutWidth(0, std::nullopt), 477.0);
        QCOMPARE(ActionCardView::layoutWidth(0, 400.0), 376.0);
        QCOMPARE(ActionCardView::layoutWidth(0.5, 1.0), 477.0);
        QCOMPARE(ActionCardView::layoutWidth(300, 400.0), 300.0);
        // Pill width: widest line + 44, the arrow's rounded width + 8, + 13; never more than asked.
        QCOMPARE(ActionCardView::pillWidth(100, std::nullopt, std::nullopt, 500), 157.0);
        // The detail is wider than the status, so 140 counts, and the arrow's 9.2 rounds up to 10
        // before 8 is added: 140 + 44 + 18 + 13 = 215.
        QCOMPARE(ActionCardView::pillWidth(100, 140.0, 9.2, 500), 140 + 44 + 18 + 13.0);
        // The same content needs 215 but is offered 120, so it gets 120.
        QCOMPARE(ActionCardView::pillWidth(100, 140.0, 9.2, 120), 120.0);
    }

    void pillLayout()
    {
        const auto layout = ActionCardView::pillLayout(QSizeF(300, 52), QSizeF(80, 17), QSizeF(9, 13), QSizeF(120, 13));
        QCOMPARE(layout.icon, QRectF(13, 7, 22, 22));
        // The right edge is 300 - 13 = 287, and 9 less is 278. The arrow centres on the first 36
        // points, at 18, and not on the full 52.
        QCOMPARE(layout.arrow, QRectF(278, 11.5, 9, 13));
        // The status fills the room between the icon and the arrow, less a gap of 8; its own width
        // of 80 does not set the rectangle.
        QCOMPARE(layout.status, QRectF(44, 9.5, 278 - 8 - 44, 17));
        // The detail starts below the first 36 points and runs on under the arrow, up to 287.
        QCOMPARE(layout.detail, QRectF(44, 36, 243, 13));
        const auto plain = ActionCardView::pillLayout(QSizeF(200, 36), QSizeF(80, 17), std::nullopt, std::nullopt);
        QCOMPARE(plain.icon, QRectF(13, 7, 22, 22));
        // Without an arrow the status reaches the right margin: 200 - 13 - 44 = 143.
        QCOMPARE(plain.status, QRectF(44, 9.5, 143, 17));
        QVERIFY(!plain.arrow && !plain.detail);
    }

    void proposalLayout()
    {
        const auto layout = ActionCardView::proposalLayout(376, {36, 48}, true, QSizeF(90, 17), 24.0, std::nullopt);
        QCOMPARE(layout.header, QRectF(0, 0, 376, 40));
        // 26 wide against the right margin at 363, and centred in the header of 40, so 7 from the
        // top.
        QCOMPARE(layout.dismiss, QRectF(337, 7, 26, 26));
        QCOMPARE(layout.title, QRectF(44, 11, 337 - 8 - 44, 18));
        // Each band has a rule above it and one more closes the list: 41 + 36 = 77, then 78 + 48 =
        // 126.
        QCOMPARE(layout.rules, (QList<QRectF> {QRectF(0, 40, 376, 1), QRectF(0, 77, 376, 1), QRectF(0, 126, 376, 1)}));
        QCOMPARE(layout.bands, (QList<QRectF> {QRectF(0, 41, 376, 36), QRectF(0, 78, 376, 48)}));
        // The footer starts at 127 and is 44 high, which puts its centre at 149. The button is its
        // label's 24 plus 30 wide.
        QCOMPARE(layout.confirm, QRectF(363 - 54, 149 - 16, 54, 32));
        // The status takes what the button leaves, less a gap of 8, and sits on the same centre
        // line.
        QCOMPARE(layout.status, QRectF(13, 149 - 8.5, 363 - 54 - 8 - 13, 17));
        QVERIFY(!layout.hint);

        // No fields: one rule right under the header; the hint takes the footer's right.
        const auto hinted
            = ActionCardView::proposalLayout(376, {}, false, QSizeF(90, 17), std::nullopt, QSizeF(50, 13));
        // With no bands the footer runs from 41 to 85, so its centre is at 63.
        QCOMPARE(hinted.rules, (QList<QRectF> {QRectF(0, 40, 376, 1)}));
        // Without a dismiss button the title extends to the margin: 363 - 44 = 319.
        QCOMPARE(hinted.title, QRectF(44, 11, 319, 18));
        QCOMPARE(hinted.hint, QRectF(313, 63 - 6.5, 50, 13));
        // The hint takes the button's place in the sum, so the status ends 8 points before it.
        QCOMPARE(hinted.status.right(), 313 - 8.0);
    }

    void expandedLayout()
    {
        const auto layout = ActionCardView::expandedLayout(376, 3, 40.0);
        QCOMPARE(layout.title, QRectF(44, 13, 319, 18));
        // The title ends at 31 and the first row follows 6 below it. Rows are 20 high with gaps of
        // 6, so each starts 26 after the one before.
        QCOMPARE(
            layout.rows, (QList<QRectF> {QRectF(44, 37, 319, 20), QRectF(44, 63, 319, 20), QRectF(44, 89, 319, 20)}));
        // The label's 40 plus 30 gives 70. The top is 41 plus 26 for each of the three rows.
        QCOMPARE(layout.link, QRectF(376 - 13 - 70, 41 + 78, 70, 32));
    }

    void proposalWithoutFields()
    {
        Hosted hosted(card(ActionCardState::proposed));
        QCOMPARE(hosted.view->desiredHeight(), 85.0);
        QCOMPARE(hosted.view->bandCount(), 0);
        // No decision handler is set, so nothing could take an answer: the card shows a hint in
        // place of its two buttons.
        QVERIFY(hosted.view->showsHint());
        QVERIFY(!hosted.view->confirmButton());
        QVERIFY(!hosted.view->dismissButton());
        QCOMPARE(hosted.view->statusColor(), HUDStateStyle::brandAccent());
        QCOMPARE(hosted.view->glassPanel()->borderColor(), HUDCardPalette::accentLine());
        QCOMPARE(hosted.view->glassPanel()->borderWidth(), 1.5);
        QCOMPARE(hosted.view->glassPanel()->cornerRadius(), 14.0);
        // A proposal takes the width it is offered and does not shrink to its text, so 250 stays
        // 250.
        QVERIFY(!hosted.view->fitsContent());
        QCOMPARE(hosted.view->desiredWidth(250), 250.0);
    }

    // The buttons come with the handler: installed after construction, they show at the next apply.
    void decisionButtons()
    {
        Hosted hosted(card(ActionCardState::proposed, {field("To", {"ann@example.com"})}));
        QList<bool> decisions;
        // Installing the handler does not rebuild the card by itself, as the next line checks.
        hosted.view->setOnDecision([&](bool confirm) { decisions.append(confirm); });
        QVERIFY(!hosted.view->confirmButton());
        // The spec is unchanged, yet applying it must still rebuild the footer, because the
        // handler is new.
        hosted.view->apply(hosted.view->spec());
        hosted.place();
        QVERIFY(hosted.view->confirmButton());
        QVERIFY(hosted.view->dismissButton());
        QVERIFY(!hosted.view->showsHint());
        QCOMPARE(hosted.view->confirmButton()->title(), QStringLiteral("Yes"));
        QCOMPARE(hosted.view->dismissButton()->accessibleName(), QStringLiteral("Don't do it"));
        QCOMPARE(hosted.view->dismissButton()->glyph(), QStringLiteral("✕"));

        QTest::mouseClick(hosted.view->confirmButton(), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseClick(hosted.view->dismissButton(), Qt::LeftButton, {}, QPoint(4, 4));
        // Confirm reports true and dismiss false, in the order of the presses. The second press
        // still finds its button because the card waits for its owner to apply a new state.
        QCOMPARE(decisions, (QList<bool> {true, false}));
        // Pressing changes nothing in the card itself.
        QCOMPARE(hosted.view->spec().state, ActionCardState(ActionCardState::proposed));

        // A press after the handler is gone does nothing.
        hosted.view->setOnDecision(nullptr);
        QTest::mouseClick(hosted.view->confirmButton(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(decisions.size(), 2);
    }

    // The bands wrap their text: a long one caps at 134 points and scrolls; an unlabelled one gets the width.
    void bands()
    {
        // 27 characters repeated 60 times make 1620, well beyond what fits in a band of 134 points
        // at this width.
        const QString longText = QString(QStringLiteral("lorem ipsum dolor sit amet ")).repeated(60);
        Hosted hosted(card(ActionCardState::proposed,
            {field("To", {"a@example.com"}), field("Body", {longText}),
                field("", {"via Gmail"}, ActionCardField::Kind::meta),
                field("Tags", {"one", "two"}, ActionCardField::Kind::chips)}));
        QCOMPARE(hosted.view->bandCount(), 4);
        // Each band counts with its rule: 40 + 37 + 135 + 37 + 37 + 1 + 44 = 331. Only the long
        // body exceeds the minimum.
        const double expected = 40 + (1 + 36) + (1 + 134) + (1 + 36) + (1 + 36) + 1 + 44;
        QCOMPARE(hosted.view->desiredHeight(), expected);
        // The heights and mouse settings below belong to real child widgets, so wait until the
        // window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&hosted.host));
        QCOMPARE(hosted.view->band(1)->height(), 134);
        QVERIFY(!hosted.view->band(1)->testAttribute(Qt::WA_TransparentForMouseEvents)); // it scrolls
        QVERIFY(hosted.view->band(0)->testAttribute(Qt::WA_TransparentForMouseEvents)); // it lets clicks through
    }

    // Measured for 477 points without a host, for the host's width less 24 inside one.
    void measuredWidths()
    {
        const QString text = QString(QStringLiteral("word ")).repeated(40);
        const ActionCardSpec spec = card(ActionCardState::proposed, {field("", {text})});
        // Has no parent and no width of its own, so it falls back to 477.
        ActionCardView alone(spec, false, GlassPanelView::Ground::material);
        QWidget host;
        // Resizing is enough: the host is never shown, and the card still reads its width.
        host.resize(400, 300);
        auto* inside = new ActionCardView(spec, false, GlassPanelView::Ground::material, &host);
        // The expected heights are measured anew here, so this font has to be the one the bands
        // draw with.
        const QFont font = ZorvikDesign::Typography::system(12.5, QFont::Medium);
        // The field has no label, so its text gets the band's width less 26.
        const auto band
            = [&](double width) { return ActionCardView::bandHeight(HUDLabel::wrappedHeight(text, font, width - 26)); };
        QCOMPARE(alone.desiredHeight(), ActionCardView::proposedHeight({band(477)}));
        QCOMPARE(inside->desiredHeight(), ActionCardView::proposedHeight({band(376)}));
        // Makes sure the text wraps differently at the two widths. If both gave the same height,
        // the two checks above could not tell which width was used.
        QVERIFY(band(376) > band(477));
    }

    void doneCard()
    {
        ActionCardSpec spec = card(ActionCardState::done);
        Hosted hosted(spec);
        QCOMPARE(hosted.view->form(), ActionCardView::Form::pill);
        // The tick is added by the view; the spec's pill text does not contain it.
        QCOMPARE(hosted.view->statusText(), QStringLiteral("Draft ready ✓"));
        QCOMPARE(hosted.view->statusColor(), HUDCardPalette::good());
        QCOMPARE(hosted.view->desiredHeight(), 36.0);
        // Half of the height of 36, which rounds the ends fully.
        QCOMPARE(hosted.view->glassPanel()->cornerRadius(), 18.0);
        QCOMPARE(hosted.view->glassPanel()->borderColor(), HUDCardPalette::border());
        QVERIFY(hosted.view->fitsContent());
        spec.detail = QStringLiteral("Sent at 9:41");
        hosted.view->apply(spec);
        QVERIFY(hosted.view->showsDetail());
        QCOMPARE(hosted.view->desiredHeight(), 52.0);
        // A pill fits its content: offered 1000 it takes less, and offered 60 it takes 60 even if
        // its text is wider.
        QVERIFY(hosted.view->desiredWidth(1000) < 1000);
        QCOMPARE(hosted.view->desiredWidth(60), 60.0);
        // The spoken name is the status line and leaves the detail out.
        QCOMPARE(hosted.view->accessibleName(), QStringLiteral("Draft ready ✓"));
    }

    void statusColours_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("color");
        QTest::newRow("failed") << int(ActionCardState::failed) << HUDCardPalette::bad();
        QTest::newRow("unconfirmed") << int(ActionCardState::unconfirmed) << ZorvikDesign::Status::warn();
        QTest::newRow("cleared") << int(ActionCardState::cleared) << HUDCardPalette::text();
        // Pending shares the plain text colour with cleared, although one is expanded here and the
        // other is a pill.
        QTest::newRow("pending") << int(ActionCardState::pending) << HUDCardPalette::text();
    }

    void statusColours()
    {
        QFETCH(int, state);
        QFETCH(QColor, color);
        Hosted hosted(card(ActionCardState::Value(state)));
        QCOMPARE(hosted.view->statusColor(), color);
    }

    // A collapsed pending card is a plain pill: no detail and no arrow, whatever it carries.
    void collapsedPending()
    {
        ActionCardSpec spec = card(ActionCardState::pending, {field("To", {"a"})});
        spec.detail = QStringLiteral("detail");
        spec.actionURL = QStringLiteral("https://example.com/a");
        spec.actionLabel = QStringLiteral("Open");
        // The last argument makes the host a collapsing one, which turns this pending card from
        // expanded into a pill.
        Hosted hosted(spec, 400, true);
        QCOMPARE(hosted.view->form(), ActionCardView::Form::pill);
        QVERIFY(!hosted.view->showsDetail());
        QVERIFY(!hosted.view->showsArrow());
        // The address alone does not make a card clickable: in this form the link is left out
        // altogether.
        QVERIFY(!hosted.view->isLink());
        QCOMPARE(hosted.view->desiredHeight(), 36.0);
    }

    void expandedCard()
    {
        ActionCardSpec spec = card(ActionCardState::pending,
            {field("To", {"a"}), field("When", {"9:00"}, ActionCardField::Kind::meta),
                field("Who", {"x", "y"}, ActionCardField::Kind::chips)});
        spec.actionURL = QStringLiteral("https://example.com/a");
        spec.actionLabel = QStringLiteral("Open");
        // Its list is filled as links are opened, so it has to exist before the first click.
        OpenedUrls opened;
        Hosted hosted(spec);
        QCOMPARE(hosted.view->form(), ActionCardView::Form::expanded);
        QCOMPARE(hosted.view->fieldRowCount(), 3);
        QVERIFY(hosted.view->linkButton());
        QCOMPARE(hosted.view->desiredHeight(), 164.0);
        // The spoken name starts with the title, then gives each field as label and values, with
        // several values joined by commas.
        QCOMPARE(hosted.view->accessibleName(), QStringLiteral("Reply to Ann, To: a, When: 9:00, Who: x, y"));
        QVERIFY(QTest::qWaitForWindowExposed(&hosted.host));
        QTest::mouseClick(hosted.view->linkButton(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(opened.urls, (QList<QUrl> {QUrl(QStringLiteral("https://example.com/a"))}));

        // Taking the link away removes its button and the 42 points that came with it: 164 - 42 =
        // 122.
        spec.actionURL.reset();
        spec.actionLabel.reset();
        hosted.view->apply(spec);
        QCOMPARE(hosted.view->desiredHeight(), 122.0);
    }

    // A terminal card with an https link opens it on a click released inside; one released outside does not.
    void linkCard()
    {
        ActionCardSpec spec = card(ActionCardState::failed);
        spec.actionURL = QStringLiteral("https://example.com/report");
        spec.actionLabel = QStringLiteral("See why");
        OpenedUrls opened;
        Hosted hosted(spec);
        QVERIFY(QTest::qWaitForWindowExposed(&hosted.host));
        QVERIFY(hosted.view->showsArrow());
        QCOMPARE(hosted.view->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(hosted.view->accessibleRole(), QAccessible::Button);
        // The label is never drawn on a pill's arrow, so the spoken name adds it after the status.
        QCOMPARE(hosted.view->accessibleName(), QStringLiteral("Draft ready, See why"));

        // The press starts inside and the release at x = -30 lies outside, which calls the click
        // off.
        PointerEvents::press(hosted.view, {20, 10});
        PointerEvents::release(hosted.view, {-30, 10});
        QVERIFY(opened.urls.isEmpty());
        QTest::mouseClick(hosted.view, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(opened.urls.size(), 1);
        // Assistive tools press through this call, which must open the link just as a mouse click
        // does.
        QVERIFY(hosted.view->accessibilityPerformPress());
        QCOMPARE(opened.urls.size(), 2);
        QCOMPARE(opened.urls.last(), QUrl(QStringLiteral("https://example.com/report")));

        // Without a link the card is a group and presses do nothing.
        spec.actionURL.reset();
        hosted.view->apply(spec);
        QCOMPARE(hosted.view->accessibleRole(), QAccessible::Grouping);
        // False tells the caller that the press had no effect.
        QVERIFY(!hosted.view->accessibilityPerformPress());
        QCOMPARE(hosted.view->cursor().shape(), Qt::ArrowCursor);
    }

    // A malformed https address is never opened.
    void malformedLinkNotOpened()
    {
        ActionCardSpec spec = card(ActionCardState::done);
        // It starts with https, so the card is drawn as a link, but the space in the host name
        // keeps it from being a valid address.
        spec.actionURL = QStringLiteral("https://exa mple.com/%zz");
        OpenedUrls opened;
        Hosted hosted(spec);
        QVERIFY(hosted.view->showsArrow());
        QTest::mouseClick(hosted.view, Qt::LeftButton, {}, QPoint(20, 10));
        // The address is checked when it is to be opened, not when the card is built, so the arrow
        // can show while the click does nothing.
        QVERIFY(opened.urls.isEmpty());
    }

    // A card moves between forms in place.
    void formsChangeInPlace()
    {
        Hosted hosted(card(ActionCardState::proposed, {field("To", {"a"})}));
        hosted.view->setOnDecision([](bool) {});
        hosted.view->apply(hosted.view->spec());
        QVERIFY(hosted.view->confirmButton());
        // The new spec still has its field and the handler is still installed, but neither bands
        // nor buttons belong to a pill, so the old ones must go.
        hosted.view->apply(card(ActionCardState::done, {field("To", {"a"})}));
        QCOMPARE(hosted.view->form(), ActionCardView::Form::pill);
        QCOMPARE(hosted.view->bandCount(), 0);
        QVERIFY(!hosted.view->confirmButton());
        QCOMPARE(hosted.view->desiredHeight(), 36.0);
    }

    // Rows show what fits: a chip that does not fit is hidden, and a later, narrower one still shows.
    void chipsThatFit()
    {
        // The middle chip's sixty wide letters cannot fit in a card 276 points wide.
        Hosted hosted(card(ActionCardState::pending,
                          {field("Who", {"x", QString(60, QLatin1Char('w')), "y"}, ActionCardField::Kind::chips)}),
            300);
        QVERIFY(QTest::qWaitForWindowExposed(&hosted.host));
        QWidget* row = hosted.view->fieldRow(0);
        QVERIFY(row);
        QList<QWidget*> chips;
        // Chips are told from the row's own label by type, among the direct children only, because
        // a chip may hold a label of its own.
        for (QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<HUDLabel*>(child) == nullptr)
                chips.append(child);
        }
        // The chip that does not fit is still created; it is hidden and not left out.
        QCOMPARE(chips.size(), 3);
        QVERIFY(chips[0]->isVisible());
        QVERIFY(!chips[1]->isVisible());
        QVERIFY(chips[2]->isVisible());
        // QRect::right() is one less than the true edge, hence the 1; the gap is 5. The third chip
        // follows the first directly, so the hidden one takes no room.
        QCOMPARE(chips[2]->x(), chips[0]->geometry().right() + 1 + 5);
    }

    // Huge texts are cut on screen, not refused: the card still lays out at its usual heights.
    void hugeTexts()
    {
        ActionCardSpec spec = card(ActionCardState::done);
        spec.pill = QString(100000, QLatin1Char('x'));
        spec.title = spec.pill;
        Hosted hosted(spec);
        // The long text stays on one line, so the height is that of an ordinary pill.
        QCOMPARE(hosted.view->desiredHeight(), 36.0);
        // The text would need far more, so the card takes exactly what it is offered.
        QCOMPARE(hosted.view->desiredWidth(376), 376.0);
        spec.state = ActionCardState::proposed;
        spec.fields = {field("Body", {QString(100000, QLatin1Char('y'))})};
        // The same view goes from pill to proposal with the long title still in place. Its body
        // has no spaces to wrap at and still ends up at the cap.
        hosted.view->apply(spec);
        // One capped band: 40 + 1 + 134 + 1 + 44 = 220.
        QCOMPARE(hosted.view->desiredHeight(), 40 + 1 + 134 + 1 + 44.0);
    }
};

QTEST_MAIN(ActionCardViewTests)
#include "ActionCardViewTests.moc"
