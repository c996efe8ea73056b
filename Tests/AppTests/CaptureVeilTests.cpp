// SPDX-License-Identifier: Apache-2.0

// Our own screen captures on a real X server with a compositor: while a capture runs, the HUD's pill and every
// other shown window of the application are off the screen, so the capture shows what lies below them; afterwards
// each is back as it was, the HUD in the same state and the keyboard where it was.
#include "ZorvikAction/SystemActor.h"
#include "ZorvikAction/linux/X11ActionPlatform.h"
#include "ZorvikAction/linux/X11ScreenCapture.h"
#include "ZorvikApp/linux/X11CaptureVeil.h"
#include "ZorvikHUD/HUD.h"
#include "ZorvikHUD/classic/NotchHUDView.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <future>

namespace {

QImage screen()
{
    const auto png = X11ScreenCapture().capturePng();
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

// How many pixels of `window` (its part on the screen) differ between two pictures of the screen by more than
// rounding.
int differing(const QImage& shot, const QImage& reference, const QRect& window)
{
    const QRect area = window & shot.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor a = shot.pixelColor(x, y);
            const QColor b = reference.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2
                || std::abs(a.blue() - b.blue()) > 2)
                ++count;
        }
    }
    return count;
}

// A magenta window of the application whose field holds the keyboard; it counts what Qt tells it.
class FieldWindow final : public QWidget {
public:
    QLineEdit* field;
    int hides = 0;
    int shows = 0;
    int deactivations = 0;
    int focusLosses = 0;

    FieldWindow()
        : field(new QLineEdit(this))
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setAutoFillBackground(true);
        setPalette(QPalette(QColor(255, 0, 255)));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        layout->addWidget(field);
        field->installEventFilter(this);
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        ++hides;
        QWidget::hideEvent(event);
    }
    void showEvent(QShowEvent* event) override
    {
        ++shows;
        QWidget::showEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ActivationChange && !isActiveWindow())
            ++deactivations;
        QWidget::changeEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == field && event->type() == QEvent::FocusOut)
            ++focusLosses;
        return QWidget::eventFilter(watched, event);
    }
};

QString stateOf(const HUD& hud)
{
    return QStringLiteral("%1 \"%2\" resting=%3 hovering=%4 alpha=%5 shown=%6")
        .arg(HUD::name(hud.currentState()), hud.currentCaption())
        .arg(hud.isResting())
        .arg(hud.isHovering())
        .arg(hud.alphaTarget())
        .arg(hud.view() && hud.view()->isVisible());
}

} // namespace

class CaptureVeilTests : public QObject {
    Q_OBJECT

    // The screen without any window of ours: what a capture must show where they are.
    QImage bare;
    std::unique_ptr<HUD> hud;
    std::unique_ptr<FieldWindow> window;
    std::unique_ptr<SystemActor> actor;

    QRect pill() const { return hud->view()->geometry(); }

    std::optional<QByteArray> capture(bool fromWorker)
    {
        if (!fromWorker)
            return actor->captureScreen();
        auto captured = std::async(std::launch::async, [&] { return actor->captureScreen(); });
        while (captured.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return captured.get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        bare = screen();
        QVERIFY(!bare.isNull());
        SystemActor::Platform platform = X11ActionPlatform::create(nullptr);
        platform.veil = std::make_shared<X11CaptureVeil>();
        actor = std::make_unique<SystemActor>(nullptr, std::move(platform));
    }

    void init()
    {
        hud = std::make_unique<HUD>();
        hud->show();
        hud->set(HUD::State::error);
        hud->caption(QStringLiteral("Veiled while we look"));
        window = std::make_unique<FieldWindow>();
        window->setGeometry(100, 300, 400, 200);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window->field);
        // Both on the screen, the pill faded in.
        QTRY_VERIFY_WITH_TIMEOUT(differing(screen(), bare, pill()) > 500, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(screen().pixelColor(300, 350) == QColor(255, 0, 255), 5000);
        QTRY_COMPARE(hud->alphaTarget(), 1.0);
        window->hides = window->shows = window->deactivations = window->focusLosses = 0;
    }

    void cleanup()
    {
        window.reset();
        hud.reset();
    }

    void aCaptureShowsWhatLiesBelowOurWindowsWhichComeBackAsTheyWere_data()
    {
        QTest::addColumn<bool>("fromWorker");
        QTest::newRow("main thread") << false;
        QTest::newRow("another thread") << true;
    }
    void aCaptureShowsWhatLiesBelowOurWindowsWhichComeBackAsTheyWere()
    {
        QFETCH(bool, fromWorker);
        const QString hudBefore = stateOf(*hud);
        const QRect field = window->geometry();

        const auto png = capture(fromWorker);
        QVERIFY(png);
        const QImage shot = QImage::fromData(*png, "PNG");
        QCOMPARE(differing(shot, bare, pill()), 0);
        QCOMPARE(differing(shot, bare, field), 0);

        // Back on the screen, untouched: no hide or show, the keyboard never left the field, the HUD as it was.
        QTRY_VERIFY_WITH_TIMEOUT(differing(screen(), bare, pill()) > 500, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(screen().pixelColor(300, 350) == QColor(255, 0, 255), 5000);
        QCOMPARE(stateOf(*hud), hudBefore);
        QVERIFY(hud->view()->isVisible() && window->isVisible());
        QCOMPARE(window->hides, 0);
        QCOMPARE(window->shows, 0);
        QCOMPARE(window->deactivations, 0);
        QCOMPARE(window->focusLosses, 0);
        QCOMPARE(QApplication::focusWidget(), window->field);
        QVERIFY(window->isActiveWindow());
        // The X server still sends the keyboard to the field.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("ok")}), 0);
        QTRY_COMPARE(window->field->text(), QStringLiteral("ok"));
    }

    void windowsHiddenBeforeTheCaptureStayHidden()
    {
        hud->hide();
        QTRY_VERIFY(!hud->view()->isVisible());
        window->hide();
        QTRY_VERIFY_WITH_TIMEOUT(differing(screen(), bare, window->geometry()) == 0, 5000);
        const QString hudBefore = stateOf(*hud);

        const auto png = actor->captureScreen();
        QVERIFY(png);
        QVERIFY(!hud->view()->isVisible());
        QVERIFY(!window->isVisible());
        QCOMPARE(stateOf(*hud), hudBefore);
        const QImage after = screen();
        QCOMPARE(differing(after, bare, pill()), 0);
        QCOMPARE(differing(after, bare, window->geometry()), 0);
    }
};

QTEST_MAIN(CaptureVeilTests)
#include "CaptureVeilTests.moc"
