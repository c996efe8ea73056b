// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/UrlOpener.h"
#include "ZorvikKit/CancelToken.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikKit/Settings.h"
#include "ZorvikUpdate/UpdateFeed.h"
#include "ZorvikUpdate/UpdatePolicy.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class UpdateAlert;

// The application's side of the update checks: the quiet check some time after launch, the check the user
// asks for, what the user chose (skip a version), and the alerts. A newer version is offered by opening
// its download page; nothing is ever downloaded or installed here. Main thread only.
class UpdatePrompt : public QObject {
    Q_OBJECT

public:
    static inline const QString hasLaunchedBeforeKey = QStringLiteral("ZorvikHasLaunchedBefore");
    static inline const QString lastUpdateCheckKey = QStringLiteral("ZorvikLastUpdateCheck");
    static inline const QString skippedUpdateBuildKey = QStringLiteral("ZorvikSkippedUpdateBuild");

    // Starts nothing. Without an opener, addresses go to the desktop's default handlers.
    UpdatePrompt(UpdateFeed feed, UpdatePolicy policy, Settings& defaults, Clock& clock = Clock::system(),
        std::shared_ptr<UrlOpener> opener = nullptr);
    ~UpdatePrompt() override;

    // The running version for display: "1.4 (87)", "? (87)" without a short version, "1.4" without a build.
    QString runningVersion() const;
    static QString versionText(const QString& shortVersion, const QString& build);

    // Decides at once whether a quiet check is due (never on the first launch, at most once per the
    // policy's interval) and, when it is, runs it after `delay`; it shows an alert only for an update newer
    // than a skipped one.
    void checkQuietly(Clock::Duration delay);
    // The check the user asked for; ignored while a check runs. Its answer is always shown.
    void checkNow();

    bool isInFlight() const { return inFlight; }
    // Told true when a check starts and false when its answer arrives (before any alert).
    void setOnBusyChanged(std::function<void(bool)> callback) { onBusyChanged = std::move(callback); }

private:
    QCoro::Task<> runQuietCheck(Clock::Duration delay);
    QCoro::Task<> runManualCheck();
    void setInFlight(bool value);
    void recordAnswer(const UpdateCheck::Result& result);
    QCoro::Task<> present(Appcast::Item item, bool allowSkip);
    QCoro::Task<std::optional<int>> ask(
        const QString& messageText, const QString& informativeText, const QStringList& buttons);
    void openDownloadPage(const Appcast::Item& item);
    std::optional<QUrl> releasesPage() const;

    UpdateFeed feed;
    UpdatePolicy policy;
    Settings& defaults;
    Clock& clock;
    std::shared_ptr<UrlOpener> opener;
    bool inFlight = false;
    std::function<void(bool)> onBusyChanged;
    CancelToken lifetime; // cancelled when the prompt goes, which wakes a quiet check still waiting
    QList<QPointer<UpdateAlert>> openAlerts;
};
