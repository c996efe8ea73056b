// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class WorkItem;

// Follows the page loads its host asks for and tells how each ended. A page the brain answered was served,
// whatever its HTTP status: the view shows what the brain sent, and asking again would only repeat it. A load
// that never reached an answer (connection refused or dropped) failed; one the brain has not answered within
// `limitSeconds` is stopped and timed out. Loads of other addresses (our own markup, navigations the page's
// border turned away) and loads stopped on purpose are not reported. Main thread only.
class PageLoadWatch : public QObject {
public:
    enum class Outcome { served, failed, timedOut };
    // `status`: the HTTP status of a served page that reported one (0 for a plain success), else 0.
    using OnOutcome = std::function<void(Outcome outcome, int status)>;

    static constexpr double limitSeconds = 60;

    PageLoadWatch(QWebEnginePage& page, Clock& clock, OnOutcome onOutcome);
    ~PageLoadWatch() override;

    // The host has just asked the page to load `url`; the time limit starts now.
    void started(const QUrl& url);
    // No outcome of the load under way is reported any more.
    void forget();
    bool isWaiting() const { return waiting; }

private:
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void finish(Outcome outcome, int status);
    void expired();

    QPointer<QWebEnginePage> page;
    Clock& clock;
    OnOutcome onOutcome;
    QUrl requested;
    bool waiting = false;
    std::shared_ptr<WorkItem> deadline;
};
