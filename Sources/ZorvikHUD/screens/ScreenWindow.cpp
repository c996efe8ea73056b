// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/ScreenWindow.h"

#include "ZorvikHUD/screens/WindowGrip.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

#include <cmath>

namespace {

// Shows one screen's page in a top-level window of its own. The constructor builds the frame,
// places the bridge's web view in it and starts the load; later calls pass on to the frame or the
// bridge. The event filter watches the frame for its close event, so close() and a close by the
// user both arrive in windowWillClose, which shuts the bridge down and reports the name once.
bool desktopIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

int points(double length)
{
    // Clamped before rounding, so that a huge length from a page cannot overflow the int: 0.3
    // gives 1, 640.5 gives 641, and 1e12 gives Qt's largest widget size.
    return int(std::lround(std::clamp(length, 1.0, double(QWIDGETSIZE_MAX))));
}

} // namespace

// Passing no token makes the bridge take the provider's current one, and false tells the page that
// the host draws no close control.
ScreenWindow::ScreenWindow(
    QString name, const QUrl& base, QSize size, ScreenBridge::OnEffects onEffects, OnClosed closed)
    : screenName(std::move(name))
    , onClosed(std::move(closed))
    , pageBridge(std::nullopt, false, std::move(onEffects))
    , frame(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    frame->setWindowTitle(QStringLiteral("Zorvik"));
    frame->setFixedSize(size);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, pageGround(desktopIsDark()));
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the web view a child of the frame, which then deletes it; the bridge
    // notices through its QPointer.
    layout->addWidget(pageBridge.webView());
    auto* grip = new WindowGrip(frame.get());
    grip->setGeometry(0, 0, size.width(), WindowGrip::height);
    // The grip lies over the page and outside the layout, so it has to be raised here and given
    // its width by hand, again after each resize.
    grip->raise();
    frame->installEventFilter(this);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(), size);
        placed.moveCenter(screen->availableGeometry().center());
        frame->move(placed.topLeft());
    }

    pageBridge.load(screenName, base);
}

ScreenWindow::~ScreenWindow()
{
    if (frame)
        frame->removeEventFilter(this);
}

void ScreenWindow::show()
{
    frame->show();
    frame->raise();
    frame->activateWindow();
}

void ScreenWindow::close()
{
    frame->close();
}

void ScreenWindow::evaluate(const QString& script)
{
    pageBridge.evaluate(script);
}

void ScreenWindow::reload(const QString& html, const QUrl& base)
{
    pageBridge.reload(html, base);
}

void ScreenWindow::resize(std::optional<double> width, std::optional<double> height)
{
    // A missing side keeps its present length: a width of 700 alone turns 640 × 620 into 700 ×
    // 620.
    const QSize size(width ? points(*width) : frame->width(), height ? points(*height) : frame->height());
    frame->setFixedSize(size);
    for (auto* grip : frame->findChildren<WindowGrip*>(Qt::FindDirectChildrenOnly))
        grip->setGeometry(0, 0, size.width(), WindowGrip::height);
}

QColor ScreenWindow::pageGround(bool dark)
{
    return dark ? QColor(11, 12, 15) : QColor(253, 252, 248);
}

bool ScreenWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frame.get() && event->type() == QEvent::Close)
        windowWillClose();
    // The base class returns false, so the close event is only observed and still reaches the
    // frame.
    return QObject::eventFilter(watched, event);
}

void ScreenWindow::windowWillClose()
{
    if (closed)
        return;
    // Set before the teardown and the report, so that a further close event caused by either does
    // not report a second time.
    closed = true;
    pageBridge.teardown();
    // A copy: the callback usually ends this object's life (deferred).
    if (const OnClosed report = onClosed)
        report(screenName);
}
