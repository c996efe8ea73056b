// Reply effects: the HUD's state and caption, the spoken reply, the cursor's caption and guide points, and the
// computer actions through the safety guard.
#include "ZorvikAction/GuardedActor.h"
#include "ZorvikAction/cursor/CursorMath.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikKit/Log.h"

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
    setCaption(reply.reply);
    if (reply.spoken)
        Log::write(QStringLiteral("[ZorvikApp] brain already spoke this turn — not repeating it"));
    else
        audio->speak(reply.reply);
    cursorOrb->caption(reply.reply, true);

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
    for (const BrainAction& action : actions) {
        const QString kind = action.kind.toLower();
        std::optional<ActionOutcome> outcome;
        if (kind == u"type" && action.text)
            outcome = system->typeText(*action.text);
        else if (kind == u"key" && action.combo)
            outcome = system->pressKey(*action.combo);
        else if (kind == u"click" && action.x && action.y)
            outcome = system->clickAt(*action.x, *action.y);
        else if (kind == u"move" && action.x && action.y)
            outcome = system->moveCursor(*action.x, *action.y);
        // A refusal of the safety guard stops the reply's remaining actions and is told to the user.
        if (outcome && outcome->needsConfirmation) {
            setCaption(outcome->detail);
            audio->speak(outcome->detail);
            co_return;
        }
    }
}
