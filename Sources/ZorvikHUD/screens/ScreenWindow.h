// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/screens/ScreenBridge.h"

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// One brain screen in a window of its own: the screen's page fills the window, with a grip along the top for
// moving it. Closing the window, by whatever means, tears the page bridge down and reports the screen's name
// once. Main thread only.
class ScreenWindow : public QObject {
    Q_OBJECT

public:
    using OnClosed = std::function<void(const QString& screen)>;

    ScreenWindow(QString name, const QUrl& base, QSize size, ScreenBridge::OnEffects onEffects, OnClosed onClosed);
    ~ScreenWindow() override;

    const QString& name() const { return screenName; }
    QWidget* window() const { return frame.get(); }
    ScreenBridge& bridge() { return pageBridge; }

    // Puts the window on screen, in front, with the keyboard.
    void show();
    // Closes the window at once.
    void close();
    void evaluate(const QString& script);
    void reload(const QString& html, const QUrl& base);
    // New content size, keeping the left and top edges; a side not given keeps its length.
    void resize(std::optional<double> width, std::optional<double> height);

    // The page's background, dark or light with the desktop's palette.
    static QColor pageGround(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();

    QString screenName;
    OnClosed onClosed;
    ScreenBridge pageBridge;
    std::unique_ptr<QWidget> frame;
    bool closed = false;
};
