// SPDX-License-Identifier: Apache-2.0

// Frames from the camera's reader thread to a detector that is slower than the camera.
#include "Support/Gesture/FakeHandPoseDetector.h"
#include "ZorvikGesture/NewestFrameRelay.h"
#include "ZorvikKit/SerialQueue.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QVideoFrame numberedFrame(qint64 number)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(8, 8), QVideoFrameFormat::Format_BGRX8888));
    frame.setStartTime(number);
    return frame;
}

// A detector on a queue of its own that takes each frame it is woken for and then waits at a gate, as a slow
// model would; it notes the number of every frame it is given.
struct SlowDetection {
    SerialQueue queue {QStringLiteral("test.detection")};
    std::shared_ptr<FakeHandPoseDetector> detector = std::make_shared<FakeHandPoseDetector>();
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<QList<qint64>> seen = std::make_shared<QList<qint64>>();
    std::shared_ptr<NewestFrameRelay> relay;

    SlowDetection()
    {
        detector->setInspector([gate = gate, entered = entered, lock = lock, seen = seen](const QVideoFrame& frame) {
            {
                std::lock_guard guard(*lock);
                seen->append(frame.startTime());
            }
            ++*entered;
            gate->acquire();
        });
        relay = std::make_shared<NewestFrameRelay>([this] {
            queue.async([relay = std::weak_ptr<NewestFrameRelay>(relay), detector = detector] {
                if (auto frames = relay.lock())
                    if (auto frame = frames->take())
                        detector->detect(*frame);
            });
        });
    }
    ~SlowDetection()
    {
        relay->close();
        gate->release(1000);
    }
    QList<qint64> frames() const
    {
        std::lock_guard guard(*lock);
        return *seen;
    }
    // Offers frames `first`..`last` from a thread of their own, as the camera's reader does; true once all were
    // handed over while the detector still waits at its gate.
    bool readerOffers(qint64 first, qint64 last)
    {
        std::atomic<bool> done {false};
        std::thread reader([&] {
            for (qint64 number = first; number <= last; ++number)
                relay->offer(numberedFrame(number));
            done = true;
        });
        // A reader that waited for the detector would never get done: the gate is shut.
        const bool handedOver = QTest::qWaitFor([&] { return done.load(); }, 60000);
        const int enteredMeanwhile = *entered;
        if (!handedOver)
            gate->release(1000);
        reader.join();
        return handedOver && enteredMeanwhile == 1;
    }
};

} // namespace

class NewestFrameRelayTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theReaderNeverWaitsAndTheNewestFrameIsDetected()
    {
        SlowDetection rig;
        rig.relay->offer(numberedFrame(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.entered->load(), 1, 60000);

        QVERIFY(rig.readerOffers(2, 10));
        QCOMPARE(rig.relay->offered(), quint64(10));
        // Each of 2..9 was replaced by the next before the detector came back.
        QCOMPARE(rig.relay->dropped(), quint64(8));

        rig.gate->release(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.entered->load(), 2, 60000);
        QCOMPARE(rig.frames(), QList<qint64>({1, 10}));
        rig.gate->release(1);
        rig.queue.sync([] {});
        QCOMPARE(rig.detector->detections(), 2);

        // A frame that arrives while the detector is idle is detected, and none is dropped.
        rig.relay->offer(numberedFrame(11));
        QTRY_COMPARE_WITH_TIMEOUT(rig.entered->load(), 3, 60000);
        rig.gate->release(1);
        rig.queue.sync([] {});
        QCOMPARE(rig.frames(), QList<qint64>({1, 10, 11}));
        QCOMPARE(rig.relay->dropped(), quint64(8));
    }

    void closingLetsGoOfTheUntakenFrame()
    {
        SlowDetection rig;
        rig.relay->offer(numberedFrame(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.entered->load(), 1, 60000);
        QVERIFY(rig.readerOffers(2, 3));

        rig.relay->close();
        rig.relay->offer(numberedFrame(4));
        QCOMPARE(rig.relay->offered(), quint64(3));
        QVERIFY(!rig.relay->take());

        rig.gate->release(1);
        // The wake that frame 2 sent finds nothing to take.
        rig.queue.sync([] {});
        QCOMPARE(rig.frames(), QList<qint64>({1}));
        QCOMPARE(rig.detector->detections(), 1);
    }
};

QTEST_MAIN(NewestFrameRelayTests)
#include "NewestFrameRelayTests.moc"
