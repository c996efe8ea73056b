// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/UpdatePrompt.h"

#include "ZorvikApp/UpdateAlert.h"
#include "ZorvikApp/linux/DesktopUrlOpener.h"
#include "ZorvikKit/Log.h"
#include "ZorvikUpdate/UpdateAddress.h"

#include <QCoro/QCoroFuture>
#include <QScopedPointer>

namespace {

// Runs the quiet and the manual update check as coroutines on one feed and turns their results
// into alerts. Both set `inFlight` before asking the feed, and `recordAnswer` clears it and stores
// the time of an answered check. An offered version goes through `present`, which acts on the
// pressed button; the other manual answers go straight to `ask`. The prompt can be destroyed
// during an await, so the tasks test a QPointer to it before they touch its members again.
QString youAreRunning(const QString& version)
{
    return QStringLiteral("You’re running ") + version;
}

QStringList okOnly()
{
    return {QStringLiteral("OK")};
}

// Resumes the awaiting task as the alert closes, so that the answer takes effect with the click, and only
// once however often the alert is closed. Yields the pressed button.
struct AlertAnswer {
    UpdateAlert* alert;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> task)
    {
        // The alert is also the context object, so the connection goes away with it.
        QObject::connect(
            alert, &QDialog::finished, alert, [task] { task.resume(); }, Qt::SingleShotConnection);
    }
    std::optional<int> await_resume() const { return alert->pressedButton(); }
};

} // namespace

// `defaults` and `clock` are kept as references and must outlive the prompt. A null opener is
// replaced here, so `openDownloadPage` can use the member without a test.
UpdatePrompt::UpdatePrompt(
    UpdateFeed feed, UpdatePolicy policy, Settings& defaults, Clock& clock, std::shared_ptr<UrlOpener> opener)
    : feed(std::move(feed))
    , policy(policy)
    , defaults(defaults)
    , clock(clock)
    , opener(opener ? std::move(opener) : std::make_shared<DesktopUrlOpener>())
{
}

UpdatePrompt::~UpdatePrompt()
{
    // Cancelled before the alerts are rejected: `reject()` resumes the waiting task at once, while
    // the QPointer in `present` is still set, so only the cancelled token tells that task to stop.
    lifetime.cancel();
    for (const QPointer<UpdateAlert>& alert : std::as_const(openAlerts))
        if (alert && alert->isVisible())
            alert->reject();
}

QString UpdatePrompt::runningVersion() const
{
    return versionText(feed.currentShortVersion(), feed.currentBuild());
}

// With both parts empty the result is just "?".
QString UpdatePrompt::versionText(const QString& shortVersion, const QString& build)
{
    QString version = shortVersion.isEmpty() ? QStringLiteral("?") : shortVersion;
    if (!build.isEmpty())
        version += QStringLiteral(" (") + build + QLatin1Char(')');
    return version;
}

void UpdatePrompt::checkQuietly(Clock::Duration delay)
{
    // Read before the next line overwrites it. On the first launch it is false, so the policy is
    // told that this is a first launch.
    const bool launchedBefore = defaults.boolean(hasLaunchedBeforeKey);
    defaults.setValue(hasLaunchedBeforeKey, true);
    const std::optional<QDateTime> lastCheck = defaults.dateTime(lastUpdateCheckKey);
    // Decided once per launch, here, not again when the delay has passed.
    if (policy.shouldCheck(lastCheck, !launchedBefore, clock.currentDateTime()))
        runQuietCheck(std::max(delay, Clock::Duration::zero()));
}

void UpdatePrompt::checkNow()
{
    if (inFlight)
        return;
    setInFlight(true);
    runManualCheck();
}

QCoro::Task<> UpdatePrompt::runQuietCheck(Clock::Duration delay)
{
    QPointer self(this);
    co_await clock.sleep(delay, lifetime);
    // The user may have started a check during the delay; the quiet one then gives up and is not
    // put off.
    if (!self || inFlight)
        co_return;
    setInFlight(true);
    const UpdateCheck::Result result = co_await feed.check();
    if (!self)
        co_return;
    recordAnswer(result);
    if (policy.shouldAnnounce(result, defaults.string(skippedUpdateBuildKey)))
        co_await present(*result.offered(), true);
}

QCoro::Task<> UpdatePrompt::runManualCheck()
{
    QPointer self(this);
    const UpdateCheck::Result result = co_await feed.check();
    if (!self)
        co_return;
    recordAnswer(result);
    switch (result.kind()) {
    case UpdateCheck::Result::Kind::updateAvailable:
        // Asking explicitly always offers the newest version, a skipped one included, and forgets the skip.
        defaults.remove(skippedUpdateBuildKey);
        // No skip button here, and the skip is already forgotten, so after "Later" a quiet check
        // can announce this version again.
        co_await present(*result.offered(), false);
        break;
    case UpdateCheck::Result::Kind::upToDate:
        co_await ask(
            QStringLiteral("Zorvik is up to date"), youAreRunning(runningVersion()) + QLatin1Char('.'), okOnly());
        break;
    case UpdateCheck::Result::Kind::unknown:
        // Nothing was tried: saying the server could not be reached would send the user after the network.
        if (!feed.isUsable()) {
            co_await ask(QStringLiteral("Update checks are off"),
                QStringLiteral("This build of Zorvik has no update feed, so it doesn’t check for updates. ")
                    + youAreRunning(runningVersion()) + QLatin1Char('.'),
                okOnly());
            break;
        }
        co_await ask(QStringLiteral("Couldn’t check for updates"),
            QStringLiteral("Zorvik couldn’t reach the update server. ") + youAreRunning(runningVersion())
                + QLatin1Char('.'),
            okOnly());
        break;
    }
}

void UpdatePrompt::setInFlight(bool value)
{
    // Set before the callback, so that a callback asking `isInFlight()` sees the new value.
    inFlight = value;
    if (onBusyChanged)
        onBusyChanged(value);
}

void UpdatePrompt::recordAnswer(const UpdateCheck::Result& result)
{
    // Cleared before an alert opens, so a new check can start while an earlier answer is still on
    // the screen.
    setInFlight(false);
    // Only an answered check postpones the next quiet one; after a failure the next launch tries again.
    if (result.kind() != UpdateCheck::Result::Kind::unknown)
        defaults.setValue(lastUpdateCheckKey, clock.currentDateTime());
}

// The item is taken by value, because it is used again after the await, when the caller's result
// need not be relied on.
QCoro::Task<> UpdatePrompt::present(Appcast::Item item, bool allowSkip)
{
    QString informative = youAreRunning(runningVersion())
        + QStringLiteral(". Zorvik will open the download page — nothing is installed automatically.");
    if (item.releaseNotes && !item.releaseNotes->isEmpty())
        informative = *item.releaseNotes + QStringLiteral("\n\n") + informative;
    // The order matters: the index of a title is the answer tested below, 0 for the download, 1
    // for later and 2 for skipping.
    QStringList buttons {QStringLiteral("Download…"), QStringLiteral("Later")};
    if (allowSkip)
        buttons.append(QStringLiteral("Skip This Version"));

    QPointer self(this);
    const std::optional<int> pressed = co_await ask(
        QStringLiteral("Zorvik ") + item.shortVersion + QStringLiteral(" is available"), informative, buttons);
    // Closing the prompt closes its alerts without an answer.
    if (!self || lifetime.isCancelled())
        co_return;
    // An alert closed with Escape yields no value, which equals neither 0 nor 2 and so acts like
    // "Later". Index 2 can only come up when `allowSkip` added the third button.
    if (pressed == 0)
        openDownloadPage(item);
    else if (pressed == 2)
        defaults.setValue(skippedUpdateBuildKey, UpdateCheck::comparisonVersion(item));
}

// The reference parameters are read only while the alert is built, before the task first suspends.
QCoro::Task<std::optional<int>> UpdatePrompt::ask(
    const QString& messageText, const QString& informativeText, const QStringList& buttons)
{
    // Deleted later: the task resumes while the alert is still finishing.
    QScopedPointer<UpdateAlert, QScopedPointerDeleteLater> alert(
        new UpdateAlert(messageText, informativeText, buttons));
    // Alerts already deleted left null pointers behind; dropping them keeps the list from growing
    // with each question.
    openAlerts.removeAll(nullptr);
    openAlerts.append(alert.get());
    alert->show();
    alert->raise();
    alert->activateWindow();
    co_return co_await AlertAnswer {alert.get()};
}

void UpdatePrompt::openDownloadPage(const Appcast::Item& item)
{
    // A copy, so that a refused address can be cleared and the fallback below takes its place.
    std::optional<QUrl> address = item.downloadURL;
    if (address && !UpdateAddress::isAllowed(*address)) {
        Log::write(QStringLiteral("[ZorvikApp][update] Ignoring the download address ")
            + Log::escaped(address->toDisplayString()) + QStringLiteral(": it must use https."));
        address.reset();
    }
    if (!address)
        address = releasesPage();
    // Without an allowed address from either the item or the feed, nothing is opened.
    if (address)
        opener->open(*address);
}

std::optional<QUrl> UpdatePrompt::releasesPage() const
{
    // The download page lives on the site that serves the feed.
    const std::optional<QUrl>& feedURL = feed.feedURL();
    if (!feedURL || !UpdateAddress::isAllowed(*feedURL))
        return std::nullopt;
    // Only scheme, host and port are taken over. A feed on port 8443 under /updates/feed.xml gives
    // the same host and port with "/#get"; its path, query and user name are left out.
    QUrl page;
    page.setScheme(feedURL->scheme());
    page.setHost(feedURL->host());
    // Without an explicit port this is -1, which leaves the page without one as well.
    page.setPort(feedURL->port());
    page.setPath(QStringLiteral("/"));
    page.setFragment(QStringLiteral("get"));
    return page;
}
