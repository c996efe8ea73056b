// SPDX-License-Identifier: Apache-2.0
// The ring of recent microphone audio: stream positions, what it keeps as it wraps round, and what it gives back.
#include "ZorvikAudio/listening/MicRing.h"

#include <QTest>

namespace {

// A ring of one second at 1000 Hz: 1000 frames.
constexpr AudioFormat slow {1000, 1};

// `frames` frames from stream position `first` on; channel c of a frame holds its position plus c / 10.
AudioBuffer numbered(quint64 first, quint32 frames, AudioFormat format = slow)
{
    std::vector<float> samples;
    for (quint64 position = first; position < first + frames; ++position)
        for (int channel = 0; channel < format.channelCount; ++channel)
            samples.push_back(float(position) + float(channel) / 10);
    return AudioBuffer(format, std::move(samples));
}

// Writes `buffers` buffers of `frames` frames each, checking the position each one is given.
bool writeNumbered(MicRing& ring, int buffers, quint32 frames, AudioFormat format = slow)
{
    for (int i = 0; i < buffers; ++i) {
        const quint64 expected = ring.end();
        if (ring.write(numbered(expected, frames, format)) != expected || ring.end() != expected + frames)
            return false;
    }
    return true;
}

} // namespace

class MicRingTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatItKeeps_data()
    {
        QTest::addColumn<quint64>("from");
        QTest::addColumn<quint64>("to");
        QTest::addColumn<quint64>("first"); // the first frame read
        QTest::addColumn<quint32>("frames");

        // 1500 frames written in buffers of 300: the ring keeps 500 to 1499, stored across its end.
        QTest::newRow("all it keeps") << quint64(500) << quint64(1500) << quint64(500) << quint32(1000);
        QTest::newRow("across the wrap") << quint64(900) << quint64(1100) << quint64(900) << quint32(200);
        QTest::newRow("older than what is kept") << quint64(0) << quint64(700) << quint64(500) << quint32(200);
        QTest::newRow("running past the newest") << quint64(1400) << quint64(5000) << quint64(1400) << quint32(100);
        QTest::newRow("only what is gone") << quint64(100) << quint64(400) << quint64(0) << quint32(0);
        QTest::newRow("only what is to come") << quint64(1500) << quint64(1600) << quint64(0) << quint32(0);
        QTest::newRow("backwards") << quint64(1200) << quint64(1100) << quint64(0) << quint32(0);
    }

    void readsWhatItKeeps()
    {
        QFETCH(quint64, from);
        QFETCH(quint64, to);
        QFETCH(quint64, first);
        QFETCH(quint32, frames);
        MicRing ring(1.0);
        QCOMPARE(ring.begin(), quint64(0));
        QVERIFY(writeNumbered(ring, 5, 300));
        QCOMPARE(ring.begin(), quint64(500));
        QCOMPARE(ring.end(), quint64(1500));

        const AudioBuffer read = ring.read(from, to);
        QCOMPARE(read.frameLength(), frames);
        if (frames > 0)
            QCOMPARE(read.format(), slow);
        for (quint32 frame = 0; frame < frames; ++frame)
            QCOMPARE(read.sample(frame, 0), float(first + frame));
    }

    void keepsChannelsTogetherAcrossTheWrap()
    {
        MicRing ring(1.0);
        const AudioFormat stereo {1000, 2};
        QVERIFY(writeNumbered(ring, 7, 250, stereo));
        const AudioBuffer read = ring.read(900, 1750);
        QCOMPARE(read.format(), stereo);
        QCOMPARE(read.frameLength(), quint32(850));
        for (quint32 frame = 0; frame < read.frameLength(); ++frame) {
            QCOMPARE(read.sample(frame, 0), float(900 + frame));
            QCOMPARE(read.sample(frame, 1), float(900 + frame) + 0.1f);
        }
    }

    void aBufferLongerThanTheRingLeavesItsNewestFrames()
    {
        MicRing ring(1.0);
        QVERIFY(writeNumbered(ring, 1, 100));
        QCOMPARE(ring.write(numbered(100, 2500)), quint64(100));
        QCOMPARE(ring.begin(), quint64(1600));
        const AudioBuffer read = ring.read(0, 2600);
        QCOMPARE(read.frameLength(), quint32(1000));
        QCOMPARE(read.sample(0, 0), 1600.0f);
        QCOMPARE(read.sample(999, 0), 2599.0f);
    }

    // Another device, or none: the stream goes on, and what was kept in the old format is gone.
    void aNewFormatStartsAfreshButPositionsGoOn()
    {
        MicRing ring(1.0);
        QVERIFY(writeNumbered(ring, 2, 300));
        const AudioFormat faster {2000, 1};
        QCOMPARE(ring.write(numbered(600, 100, faster)), quint64(600));
        QCOMPARE(ring.begin(), quint64(600));
        const AudioBuffer read = ring.read(0, 700);
        QCOMPARE(read.format(), faster);
        QCOMPARE(read.frameLength(), quint32(100));
        QCOMPARE(read.sample(0, 0), 600.0f);
        // The new format's ring is a second long too, at its own rate.
        QVERIFY(writeNumbered(ring, 10, 300, faster));
        QCOMPARE(ring.begin(), ring.end() - 2000);

        const AudioFormat broken {0, 1};
        QCOMPARE(ring.write(AudioBuffer(broken, std::vector<float>(50))), quint64(3700));
        QCOMPARE(ring.end(), quint64(3750));
        QCOMPARE(ring.begin(), quint64(3750));
        QCOMPARE(ring.read(0, 3750).frameLength(), quint32(0));
        // A buffer without frames takes no place in the stream.
        QCOMPARE(ring.write(AudioBuffer(slow, {})), quint64(3750));
        QCOMPARE(ring.end(), quint64(3750));
    }
};

QTEST_GUILESS_MAIN(MicRingTests)
#include "MicRingTests.moc"
