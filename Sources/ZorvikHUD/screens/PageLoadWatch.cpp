// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/PageLoadWatch.h"

#include "ZorvikKit/WorkItem.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

namespace {

// The network error of a load cut short on purpose (a newer load, or a stop); not a failure of the page.
constexpr int abortedLoad = -3;

} // namespace

PageLoadWatch::PageLoadWatch(QWebEnginePage& page, Clock& clock, OnOutcome onOutcome)
    : QObject(&page)
    , page(&page)
    , clock(clock)
    , onOutcome(std::move(onOutcome))
{
    connect(&page, &QWebEnginePage::loadingChanged, this, &PageLoadWatch::loadingChanged);
}

PageLoadWatch::~PageLoadWatch()
{
    forget();
}

void PageLoadWatch::started(const QUrl& url)
{
    forget();
    requested = url;
    waiting = true;
    QPointer<PageLoadWatch> self(this);
    deadline = clock.schedule(Clock::seconds(limitSeconds), this, [self] {
        if (self)
            self->expired();
    });
}

void PageLoadWatch::forget()
{
    waiting = false;
    if (deadline)
        deadline->cancel();
    deadline.reset();
}

void PageLoadWatch::loadingChanged(const QWebEngineLoadingInfo& info)
{
    if (!waiting || info.url() != requested)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        finish(Outcome::served, 0);
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // The engine counts every status from 400 up as a failed load, yet the brain did answer.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            finish(Outcome::served, info.errorCode());
        else if (info.errorCode() != abortedLoad)
            finish(Outcome::failed, 0);
        return;
    }
}

void PageLoadWatch::finish(Outcome outcome, int status)
{
    forget();
    // A copy: the host may replace or delete this watch while it handles the outcome.
    const OnOutcome report = onOutcome;
    if (report)
        report(outcome, status);
}

void PageLoadWatch::expired()
{
    if (!waiting)
        return;
    qWarning("PageLoadWatch: %s did not answer within %g s; the load is stopped",
        qPrintable(requested.toDisplayString()), limitSeconds);
    // Nothing waits any more when the stop's own load event arrives.
    waiting = false;
    deadline.reset();
    if (page)
        page->triggerAction(QWebEnginePage::Stop);
    const OnOutcome report = onOutcome;
    if (report)
        report(Outcome::timedOut, 0);
}
