// SPDX-License-Identifier: Apache-2.0

// Gesture wiring: the camera's hand gestures start and stop turns and move the pointer.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikGesture/PinchDragPointer.h"
#include "ZorvikGesture/linux/ScreenDisplayBounds.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"

void AppCoordinator::setGestures(bool on)
{
    if (on) {
        gestures->start();
        gestureSettling.cameraStarted(clock.now());
        Log::write(QStringLiteral("[ZorvikApp] hand gestures ON — camera opening"));
        return;
    }
    gestures->stop();
    gestureSettling.cameraStopped();
    Log::write(QStringLiteral("[ZorvikApp] hand gestures OFF — camera released"));
}

void AppCoordinator::wireGestures()
{
    const QPointer<AppCoordinator> self(this);
    gestures->onGestureBegan([self](Gesture gesture) {
        Main::post([self, gesture] {
            if (self)
                self->handleGesture(gesture);
        });
    });
    // The pointer moves straight from the camera queue; nothing of the coordinator is touched there.
    gestures->onPinchDrag([pointer = pinchDragPointer](qreal dx, qreal dy) {
        if (pointer)
            pointer->move(dx, dy);
    });
    gestures->onError([](const QString& sentence) { Log::write(QStringLiteral("[ZorvikApp] gestures: ") + sentence); });
}

void AppCoordinator::handleGesture(Gesture gesture)
{
    switch (gesture) {
    case Gesture::openPalm:
        if (realtimeLive || turnInFlight || audio->isListening())
            return;
        if (!gestureSettling.mayOpenTurn(clock.now(), audio->isSpeaking())) {
            Log::write(QStringLiteral("[ZorvikApp] palm ignored — settling window or announcement mid-air"));
            return;
        }
        beginTurn(std::nullopt, false, TurnSource::tap);
        return;
    case Gesture::fist:
        if (realtimeLive)
            stopRealtime(true);
        else if (audio->isListening())
            audio->stopListening();
        return;
    case Gesture::pinch:
        // The pointer follows the pinch through the drag handler.
        return;
    }
}

QList<QRectF> AppCoordinator::activeDisplayBounds()
{
    // The same rectangles the pinch-drag pointer is kept on.
    ScreenDisplayBounds displays;
    const std::vector<QRectF> bounds = displays.activeDisplayBounds();
    return QList<QRectF>(bounds.begin(), bounds.end());
}
