// SPDX-License-Identifier: Apache-2.0

// The gesture engine on a desktop that has no camera at all (the session without its virtual camera).
#include "Support/Gesture/FakeHandPoseDetector.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikGesture/linux/QtCameraSource.h"

#include <QTest>

#include <mutex>

class NoCameraSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theUserHearsThatThereIsNoCamera()
    {
        // Not a question of access: the desktop asks none, so the user must not be sent to grant one.
        auto camera = std::make_shared<QtCameraSource>();
        QCOMPARE(camera->authorization(), CameraSource::Authorization::authorized);

        auto engine = HandGestureEngine::create({camera, std::make_shared<FakeHandPoseDetector>()});
        auto lock = std::make_shared<std::mutex>();
        auto sentences = std::make_shared<QStringList>();
        engine->onError([lock, sentences](const QString& sentence) {
            std::lock_guard guard(*lock);
            sentences->append(sentence);
        });
        const auto reported = [&] {
            std::lock_guard guard(*lock);
            return *sentences;
        };
        engine->start();
        QTRY_COMPARE_WITH_TIMEOUT(reported(), QStringList {HandGestureEngine::noCameraSentence()}, 30000);
        QVERIFY(!engine->isRunning());
        QVERIFY(!engine->holdsCamera());
    }
};

QTEST_MAIN(NoCameraSessionTests)
#include "NoCameraSessionTests.moc"
