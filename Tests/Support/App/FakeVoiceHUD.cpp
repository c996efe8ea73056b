// SPDX-License-Identifier: Apache-2.0

#include "Support/App/FakeVoiceHUD.h"

namespace {

// Turns each display call into a line of text and appends it to one log under a mutex.
// `configure`, `set` and `caption` also keep their typed value, so that a test can read it back
// without parsing text. Value and line are written under two separate lockings, so another thread
// may see the value before its line.
QString stateName(HUD::State state)
{
    switch (state) {
    case HUD::State::idle:
        return QStringLiteral("idle");
    case HUD::State::listening:
        return QStringLiteral("listening");
    case HUD::State::thinking:
        return QStringLiteral("thinking");
    case HUD::State::speaking:
        return QStringLiteral("speaking");
    case HUD::State::acting:
        return QStringLiteral("acting");
    case HUD::State::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators; the log line is then "set " with no name.
    return {};
}

} // namespace

void FakeVoiceHUD::record(const QString& call)
{
    // The mutex is not recursive, so a caller must have released it before it comes here.
    const std::lock_guard guard(lock);
    log.append(call);
}

void FakeVoiceHUD::configure(int port)
{
    {
        // The inner scope ends this locking before `record` takes the same mutex; holding on to it
        // would deadlock.
        const std::lock_guard guard(lock);
        configuredPort = port;
    }
    record(QStringLiteral("configure %1").arg(port));
}

void FakeVoiceHUD::show()
{
    record(QStringLiteral("show"));
}
void FakeVoiceHUD::hide()
{
    record(QStringLiteral("hide"));
}
void FakeVoiceHUD::rest()
{
    record(QStringLiteral("rest"));
}
void FakeVoiceHUD::reload()
{
    record(QStringLiteral("reload"));
}

void FakeVoiceHUD::set(HUD::State state)
{
    {
        const std::lock_guard guard(lock);
        stateLog.append(state);
    }
    record(QStringLiteral("set ") + stateName(state));
}

void FakeVoiceHUD::caption(const QString& text)
{
    {
        const std::lock_guard guard(lock);
        captionLog.append(text);
    }
    record(QStringLiteral("caption ") + text);
}

void FakeVoiceHUD::activity(const QString& text)
{
    record(QStringLiteral("activity ") + text);
}
void FakeVoiceHUD::level(double value)
{
    record(QStringLiteral("level %1").arg(value));
}

void FakeVoiceHUD::agentPlan(const QString& request, const QList<AgentStep>& steps)
{
    // Only the number of steps is kept: a request "Book" with two steps gives "agentPlan Book 2".
    record(QStringLiteral("agentPlan %1 %2").arg(request).arg(steps.size()));
}

void FakeVoiceHUD::agentStepStart(const QString& id)
{
    record(QStringLiteral("agentStepStart ") + id);
}

void FakeVoiceHUD::agentStepResult(const QString& id, bool ok)
{
    // The flag prints as a number: step "s1" that succeeded gives "agentStepResult s1 1".
    record(QStringLiteral("agentStepResult %1 %2").arg(id).arg(ok));
}

void FakeVoiceHUD::agentDone(bool ok, const QString& summary)
{
    record(QStringLiteral("agentDone %1 %2").arg(ok).arg(summary));
}

void FakeVoiceHUD::askConnect(const QString& app, const QString& url)
{
    // The two-argument form fills both places in one pass, so percent escapes in the address are
    // not taken for placeholders.
    record(QStringLiteral("askConnect %1 %2").arg(app, url));
}

void FakeVoiceHUD::setDocked(bool docked)
{
    record(QStringLiteral("setDocked %1").arg(docked));
}

void FakeVoiceHUD::setHoldKeys(const QStringList& keycaps)
{
    // Keycaps "Ctrl" and "Space" give "setHoldKeys Ctrl+Space".
    record(QStringLiteral("setHoldKeys %1").arg(keycaps.join(u'+')));
}

void FakeVoiceHUD::setBrainReady(bool ready)
{
    record(QStringLiteral("setBrainReady %1").arg(ready));
}

QStringList FakeVoiceHUD::calls() const
{
    const std::lock_guard guard(lock);
    return log;
}

QList<HUD::State> FakeVoiceHUD::states() const
{
    const std::lock_guard guard(lock);
    return stateLog;
}

QStringList FakeVoiceHUD::captions() const
{
    const std::lock_guard guard(lock);
    return captionLog;
}

std::optional<HUD::State> FakeVoiceHUD::lastState() const
{
    const std::lock_guard guard(lock);
    // `last()` must not be called on an empty list.
    if (stateLog.isEmpty())
        return std::nullopt;
    return stateLog.last();
}

QString FakeVoiceHUD::lastCaption() const
{
    const std::lock_guard guard(lock);
    return captionLog.isEmpty() ? QString() : captionLog.last();
}

int FakeVoiceHUD::count(const QString& call) const
{
    const std::lock_guard guard(lock);
    // Matches whole lines only: "set thinking" counts, "set" alone does not.
    return int(log.count(call));
}

std::optional<int> FakeVoiceHUD::port() const
{
    const std::lock_guard guard(lock);
    return configuredPort;
}

void FakeVoiceHUD::clear()
{
    // The configured port is kept, so `port()` still answers after a clear.
    const std::lock_guard guard(lock);
    log.clear();
    stateLog.clear();
    captionLog.clear();
}
