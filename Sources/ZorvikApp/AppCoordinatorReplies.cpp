// SPDX-License-Identifier: Apache-2.0

// Reply effects: the HUD's state and caption, the spoken reply, the cursor's caption and guide points, and the
// computer actions through the safety guard.
#include "ZorvikAction/ActionSequence.h"
#include "ZorvikAction/GuardedActor.h"
#include "ZorvikAction/cursor/CursorMath.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/BoundedReply.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Text.h"

#include <QCoro/QCoroFuture>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

HUD::State AppCoordinator::hudState(const QString& name)
{
    const QString lowered = name.toLower();
    if (lowered == u"idle")
        return HUD::State::idle;
    if (lowered == u"listening")
        return HUD::State::listening;
    if (lowered == u"thinking")
        return HUD::State::thinking;
    if (lowered == u"acting")
        return HUD::State::acting;
    if (lowered == u"error")
        return HUD::State::error;
    return HUD::State::speaking;
}

QCoro::Task<> AppCoordinator::applyReply(const BrainReply& reply)
{
    if (brainStatus.kind != BrainStatus::Kind::ready)
        setBrainStatus(BrainStatus::ready());
    setState(hudState(reply.state));
    // However long the reply, what is laid out and what is voiced is bounded.
    const BoundedReply bounded = BoundedReply::of(reply.reply);
    if (bounded.cut)
        Log::write(QStringLiteral("[ZorvikApp] reply too long to show or say whole: %1 characters shown, %2 spoken")
                       .arg(Text::length(bounded.caption))
                       .arg(Text::length(bounded.speech)));
    setCaption(bounded.caption);
    if (reply.spoken)
        Log::write(QStringLiteral("[ZorvikApp] brain already spoke this turn — not repeating it"));
    else
        audio->speak(bounded.speech);
    cursorOrb->caption(bounded.caption, true);

    const QList<GuidePoint> fresh = guidePoints.fromReply(reply.points);
    if (fresh.size() < reply.points.size())
        Log::write(QStringLiteral("[ZorvikApp][guide] %1 of %2 point(s) already flew mid-reply")
                       .arg(reply.points.size() - fresh.size())
                       .arg(reply.points.size()));
    showGuidePoints(fresh);
    co_await execute(reply.actions);
}

void AppCoordinator::showGuidePoints(const QList<GuidePoint>& points)
{
    Log::write(QStringLiteral("[ZorvikApp][guide] %1 point(s) from the brain").arg(points.size()));
    if (points.isEmpty())
        return;
    cursorOrb->show();
    for (const GuidePoint& point : points) {
        QPointF target;
        if (point.screenX && point.screenY) {
            target = QPointF(*point.screenX, *point.screenY);
        } else {
            const std::optional<QRectF> screen = screenUnderPointer();
            if (!screen)
                continue;
            target = CursorMath::screenPoint(point.x, point.y, *screen);
        }
        cursorOrb->point(target.x(), target.y(), point.label, point.kind.toLower() == u"type");
    }
}

std::optional<QRectF> AppCoordinator::screenUnderPointer()
{
    // Qt's global space already has its origin at the primary screen's top-left corner, y growing downwards.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return std::nullopt;
    return QRectF(screen->geometry());
}

QCoro::Task<> AppCoordinator::execute(const QList<BrainAction>& actions)
{
    if (actions.isEmpty())
        co_return;
    setState(HUD::State::acting);
    const qsizetype asked = actions.size();
    std::vector<ActionSequence::Step> steps;
    for (const BrainAction& action : actions.first(std::min(actions.size(), ActionSequence::limit))) {
        const QString kind = action.kind.toLower();
        if (kind == u"type" && action.text)
            steps.push_back([text = *action.text](Acting& actor) { return actor.typeText(text); });
        else if (kind == u"key" && action.combo)
            steps.push_back([combo = *action.combo](Acting& actor) { return actor.pressKey(combo); });
        else if (kind == u"click" && action.x && action.y)
            steps.push_back([x = *action.x, y = *action.y](Acting& actor) { return actor.clickAt(x, y); });
        else if (kind == u"move" && action.x && action.y)
            steps.push_back([x = *action.x, y = *action.y](Acting& actor) { return actor.moveCursor(x, y); });
    }
    // The actions type, click and wait on a thread of their own: the HUD, the voice and the tray stay live,
    // and a new turn or quitting stops them before the next one.
    interruptActions();
    const TaskHandle run;
    actionRun = run;
    QPointer<AppCoordinator> self(this);
    const ActionSequence::Result result = co_await ActionSequence::start(system, std::move(steps), run.token);
    if (!self)
        co_return;
    if (actionRun && actionRun->token == run.token)
        actionRun.reset();
    if (result.interrupted) {
        Log::write(QStringLiteral("[ZorvikApp] actions interrupted, %1 not done").arg(result.skipped));
        co_return;
    }
    // A refusal, or else the first failure, is told once for the whole reply, as is a list cut short.
    QStringList told;
    if (asked > ActionSequence::limit)
        told << ActionSequence::capped(asked);
    if (auto sentence = result.told())
        told << *sentence;
    if (told.isEmpty())
        co_return;
    const QString sentence = told.join(u' ');
    setCaption(sentence);
    audio->speak(sentence);
}

void AppCoordinator::interruptActions()
{
    if (actionRun)
        actionRun->cancel();
    actionRun.reset();
}
