// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/screens/ScreenPanelHost.h"
#include "ZorvikHUD/screens/ScreenWindow.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// Opens the brain's screens by name: inside a heads-up panel that can host the screen, else in a window of its
// own, kept by name. It runs scripts in them and carries out the effects their pages report: opening,
// closing, reloading and resizing screens itself, and passing say, command, listen and HUD requests to the
// coordinator. Main thread only.
class ScreenHost : public QObject {
    Q_OBJECT

public:
    using Say = std::function<void(const QString& text)>;
    using Command = std::function<void(const QString& text)>;
    using Listen = std::function<void()>;
    using HUDCall = std::function<void(const QString& function, const QJsonArray& arguments)>;
    using Closed = std::function<void(const QString& screen)>;

    // `base` is the brain's address, "http://127.0.0.1:<port>".
    explicit ScreenHost(QUrl base, QObject* parent = nullptr);
    ~ScreenHost() override;

    const QUrl& base() const { return brainBase; }

    // The panel that may show screens inline, held weakly; none: every screen gets a window.
    void setPanel(ScreenPanelHost* panel);
    ScreenPanelHost* panel() const;

    void setOnSay(Say handler) { onSay = std::move(handler); }
    void setOnCommand(Command handler) { onCommand = std::move(handler); }
    void setOnListen(Listen handler) { onListen = std::move(handler); }
    void setOnHUD(HUDCall handler) { onHUD = std::move(handler); }
    void setOnClosed(Closed handler) { onClosed = std::move(handler); }

    // Shows the screen: an open window comes forward, else the panel shows it, else a new window opens. The
    // window, or none when the panel shows it.
    ScreenWindow* open(const QString& screen);
    bool isOpen(const QString& screen) const;
    bool isInPanel(const QString& screen) const;
    // Closes the screen wherever it is shown.
    void close(const QString& screen);
    // Runs the script in that screen's page: its window's and the panel's, when each shows it.
    void evaluate(const QString& script, const QString& screen);
    // Carries out the effects in order; one that cannot be read is skipped, the others still apply.
    void apply(const QList<QJsonObject>& effects);

    ScreenWindow* window(const QString& screen) const;

    // A screen window's content size by name; nothing for a name the table does not know (640 × 620 then).
    static std::optional<QSize> contentSize(const QString& screen);
    static QSize windowSize(const QString& screen);

private:
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    ScreenWindow* resizeTarget(const std::optional<QString>& screen) const;
    void windowClosed(const QString& screen);

    QUrl brainBase;
    std::weak_ptr<ScreenPanelHost> panelHost;
    std::map<QString, std::unique_ptr<ScreenWindow, DeleteLater>> windows;
    Say onSay;
    Command onCommand;
    Listen onListen;
    HUDCall onHUD;
    Closed onClosed;
};
