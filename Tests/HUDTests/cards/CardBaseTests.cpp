// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/ActionCardIcon.h"
#include "ZorvikHUD/cards/CardView.h"
#include "ZorvikHUD/cards/GlassPanelView.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/SymbolImages.h"
#include "ZorvikKit/Env.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// QTest columns carry their values as meta types, so the types given to addColumn and QFETCH are
// declared here. The macro specialises a Qt template and has to stand at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(GlassPanelView::Ground)

namespace {

// A card that records the clicks that reach it.
class ClickCountingCard : public CardView {
public:
    using CardView::CardView;
    int presses = 0;

protected:
    // Accepting the event ends its way up the parent chain. Presses that a child widget ignores
    // arrive here too, which is what the click test relies on.
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

// Counts pixels more than half opaque: alpha 129 counts, 128 does not, so faint edges are left
// out. The loop runs over device pixels, so a 15-point symbol at ratio 2 is scanned as 30 by 30.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    return count;
}

} // namespace

// Checks what the cards are built on: the defaults of CardView, the glass panel behind the
// content, and the icons. The panel tests show real widgets, because geometry, painting and the
// passing on of clicks need them. The icon tests compare image cache keys to tell a reused image
// from an equal one drawn anew, and the last one writes a desktop entry to disk and looks it up.
class CardBaseTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void baseAnswers()
    {
        CardView card;
        // A card that overrides nothing has no height, does not fit its content, and takes the
        // full width it is offered.
        QCOMPARE(card.desiredHeight(), 0.0);
        QCOMPARE(card.fitsContent(), false);
        QCOMPARE(card.desiredWidth(321), 321.0);
    }

    void groundFromEnvironment_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<GlassPanelView::Ground>("ground");
        // Only exactly "1" selects liquid glass; a trailing blank or "true" does not. The optional
        // is spelled out in each row because the value must have the column's type, and it keeps
        // unset (no value) apart from set but empty.
        QTest::newRow("unset") << std::optional<QString>() << GlassPanelView::Ground::material;
        QTest::newRow("empty") << std::optional<QString>("") << GlassPanelView::Ground::material;
        QTest::newRow("1") << std::optional<QString>("1") << GlassPanelView::Ground::liquidGlass;
        QTest::newRow("1 and a blank") << std::optional<QString>("1 ") << GlassPanelView::Ground::material;
        QTest::newRow("true") << std::optional<QString>("true") << GlassPanelView::Ground::material;
    }

    void groundFromEnvironment()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(GlassPanelView::Ground, ground);
        // Held in a named local so that it is still alive when the ground is read on the next
        // line.
        Env::Override env {{"HALVO_LIQUID_GLASS", value}};
        QCOMPARE(GlassPanelView::groundFromEnvironment(), ground);
    }

    // This desktop has no glass view: either ground paints the material, with the tint when one was given.
    void panelBackdrop()
    {
        GlassPanelView glass(14, QColor(10, 20, 30, 150), GlassPanelView::Ground::liquidGlass);
        QVERIFY(!glass.usesLiquidGlass());
        QVERIFY(glass.hasTint());
        QCOMPARE(glass.borderColor(), HUDCardPalette::border());
        QCOMPARE(glass.borderWidth(), 1.0);
        GlassPanelView plain(14, std::nullopt, GlassPanelView::Ground::material);
        QVERIFY(!plain.hasTint());

        // Qt holds back resize events for a hidden widget until it is shown, so the content's
        // geometry is checked only after the panel is exposed.
        glass.resize(120, 60);
        glass.show();
        QVERIFY(QTest::qWaitForWindowExposed(&glass));
        QCOMPARE(glass.content()->geometry(), QRect(0, 0, 120, 60));
        glass.setCornerRadius(18);
        QCOMPARE(glass.cornerRadius(), 18.0);

        QImage drawn(glass.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // DrawWindowBackground is left out on purpose: it would fill the whole rectangle, and the
        // corner could no longer be told from the panel.
        glass.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // With radius 18, the middle of pixel (0, 0) lies about 24.7 from the arc's centre at (18,
        // 18), so it must stay transparent.
        QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0); // outside the rounded corner
        // The tint's own alpha is 150, so more than 200 shows that the material is painted as
        // well.
        QVERIFY(qAlpha(drawn.pixel(60, 30)) > 200);
    }

    // A click on an empty part of the panel reaches the card behind it; a button in the content takes its own.
    void clicksOnThePanelReachTheCard()
    {
        ClickCountingCard card;
        card.resize(200, 80);
        auto* glass = new GlassPanelView(14, std::nullopt, GlassPanelView::Ground::material, &card);
        glass->setGeometry(card.rect());
        auto* button = new QPushButton(QStringLiteral("Go"), glass->content());
        button->setGeometry(150, 20, 40, 30);
        QSignalSpy clicked(button, &QPushButton::clicked);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));

        // The point (20, 20) misses the button, which starts at x 150. Content and panel both have
        // to ignore the press for Qt to hand it on to the card.
        QTest::mouseClick(glass->content(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(card.presses, 1);
        // The button accepts its press, so the card's count must stay at 1.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(card.presses, 1);
    }

    void symbolNames_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("symbol");
        for (const char* word : {"gmail", "mail", "email"})
            QTest::addRow("%s", word) << word << "envelope.fill";
        for (const char* word : {"gcal", "calendar", "gcalendar"})
            QTest::addRow("%s", word) << word << "calendar";
        for (const char* word : {"drive", "files"})
            QTest::addRow("%s", word) << word << "folder.fill";
        for (const char* word : {"slack", "message", "messages"})
            QTest::addRow("%s", word) << word << "bubble.left.fill";
        // Matching is case-sensitive: "gmail" has its own symbol, "Gmail" gets the fallback, as do
        // an empty and an unknown name.
        QTest::newRow("Gmail") << "Gmail"
                               << "sparkles";
        QTest::newRow("empty") << ""
                               << "sparkles";
        QTest::newRow("other") << "notion"
                               << "sparkles";
    }

    void symbolNames()
    {
        QFETCH(QString, app);
        QFETCH(QString, symbol);
        QCOMPARE(ActionCardIcon::symbolName(app), symbol);
        // The chosen name must also exist in the drawn set, or the card would have no picture to
        // show.
        QVERIFY(SymbolImages::has(symbol));
    }

    void everySymbolDrawsSomething()
    {
        for (const QString& name : SymbolImages::names()) {
            const std::optional<QImage> image = SymbolImages::render(name, 15, Qt::white);
            QVERIFY(image);
            // 15 points at a device pixel ratio of 2 make 30 pixels a side.
            QCOMPARE(image->size(), QSize(30, 30));
            QCOMPARE(image->devicePixelRatio(), 2.0);
            // More than 40 of the 900 pixels must be solid, which catches a symbol that renders
            // blank.
            QVERIFY2(opaquePixels(*image) > 40, qPrintable(name));
        }
        // An unknown name gives no image at this level; the fallback to sparkles belongs to
        // ActionCardIcon::symbol.
        QVERIFY(!SymbolImages::render(QStringLiteral("no.such.symbol"), 15, Qt::white));
    }

    // Symbols come tinted in the brand accent and are made once; an unknown one is the sparkles.
    void symbolsAreCachedAndTinted()
    {
        const std::optional<QImage> unknown = ActionCardIcon::symbol(QStringLiteral("flux.capacitor"));
        const std::optional<QImage> sparkles = ActionCardIcon::symbol(QStringLiteral("sparkles"));
        QVERIFY(unknown && sparkles);
        QCOMPARE(*unknown, *sparkles);
        // Equal cache keys mean the same image data was handed back, where a fresh drawing would
        // get a new key.
        QCOMPARE(ActionCardIcon::symbol(QStringLiteral("flux.capacitor"))->cacheKey(), unknown->cacheKey());
        // Made-up names, however many, share that one entry.
        const qsizetype held = ActionCardIcon::cachedImages();
        // The size was noted after both lookups above, so a hundred unknown names must add
        // nothing; otherwise the cache would grow with every name passed in.
        for (int i = 0; i < 100; ++i)
            QCOMPARE(ActionCardIcon::symbol(QStringLiteral("made.up.%1").arg(i))->cacheKey(), sparkles->cacheKey());
        QCOMPARE(ActionCardIcon::cachedImages(), held);

        const QImage mail
            = ActionCardIcon::symbol(QStringLiteral("envelope.fill"))->convertToFormat(QImage::Format_ARGB32);
        // Sampled 4 pixels in from the left on the middle row, which must hit a painted part, as
        // an empty pixel carries no tint.
        const QColor centre = QColor::fromRgba(mail.pixel(4, mail.height() / 2));
        QCOMPARE(centre.red(), HUDStateStyle::brandAccent().red());
        QCOMPARE(centre.green(), HUDStateStyle::brandAccent().green());
    }

    // Installed applications are found by desktop-file id; misses are asked again, and ids that could leave
    // the applications folders are never looked up.
    void installedApplicationIcons()
    {
        // Asked before the entry exists, so the hit further down proves that a miss is not
        // remembered.
        QVERIFY(!ActionCardIcon::installedAppIcon(QStringLiteral("org.example.Notes")));

        const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QVERIFY(QDir().mkpath(folder));
        QImage png(32, 32, QImage::Format_ARGB32);
        // One solid colour, so the middle pixel is red whatever size the icon comes back in.
        png.fill(Qt::red);
        const QString iconPath = QDir(folder).filePath(QStringLiteral("notes.png"));
        QVERIFY(png.save(iconPath));
        QFile entry(QDir(folder).filePath(QStringLiteral("org.example.Notes.desktop")));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // Icon holds an absolute path, so the result does not depend on an installed icon theme.
        entry.write("[Desktop Entry]\nType=Application\nName=Notes\nIcon=" + iconPath.toUtf8() + "\n");
        // Closing flushes the entry to disk before the lookup reads it.
        entry.close();

        const std::optional<QImage> icon = ActionCardIcon::installedAppIcon(QStringLiteral("org.example.Notes"));
        QVERIFY(icon);
        QCOMPARE(QColor(icon->pixel(icon->width() / 2, icon->height() / 2)), QColor(Qt::red));
        // With the entry gone, the same cache key can only come from the stored image: hits are
        // kept, unlike misses.
        QVERIFY(entry.remove());
        QCOMPARE(ActionCardIcon::installedAppIcon(QStringLiteral("org.example.Notes"))->cacheKey(), icon->cacheKey());

        // An id with a slash could name a path outside the folder, so it yields nothing, and
        // neither does an empty id.
        QVERIFY(!ActionCardIcon::installedAppIcon(QStringLiteral("../org.example.Notes")));
        QVERIFY(!ActionCardIcon::installedAppIcon(QStringLiteral("a/b")));
        QVERIFY(!ActionCardIcon::installedAppIcon(QString()));
    }
};

QTEST_MAIN(CardBaseTests)
#include "CardBaseTests.moc"
