// SPDX-License-Identifier: Apache-2.0

// Decoding of clip bytes: the formats a voice service answers with, and bytes that are not audio.
#include "ZorvikAudio/speech/linux/SoundFile.h"

#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// libsndfile's virtual I/O writing into a byte array.
struct Sink {
    QByteArray bytes;
    sf_count_t position = 0;
};

// libsndfile passes back the pointer given to sf_open_virtual as `self`, so these callbacks cast
// it to the Sink.
sf_count_t sinkLength(void* self)
{
    return static_cast<Sink*>(self)->bytes.size();
}
sf_count_t sinkTell(void* self)
{
    return static_cast<Sink*>(self)->position;
}
sf_count_t sinkSeek(sf_count_t offset, int whence, void* self)
{
    auto* sink = static_cast<Sink*>(self);
    // With 100 bytes held and the position at 40, an offset of -10 leads to 30 from SEEK_CUR and
    // to 90 from SEEK_END.
    const sf_count_t base = whence == SEEK_CUR ? sink->position : whence == SEEK_END ? sink->bytes.size() : 0;
    sink->position = base + offset;
    return sink->position;
}
sf_count_t sinkRead(void* into, sf_count_t count, void* self)
{
    auto* sink = static_cast<Sink*>(self);
    // Past the end the difference is negative and becomes 0; at position 10 of 12 bytes, a request
    // for 8 yields 2.
    const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, sink->bytes.size() - sink->position));
    std::memcpy(into, sink->bytes.constData() + sink->position, size_t(n));
    sink->position += n;
    return n;
}
sf_count_t sinkWrite(const void* from, sf_count_t count, void* self)
{
    auto* sink = static_cast<Sink*>(self);
    // Growing only when a write passes the end lets an encoder seek back and overwrite its header
    // without cutting off the data behind it.
    if (sink->position + count > sink->bytes.size())
        sink->bytes.resize(qsizetype(sink->position + count));
    std::memcpy(sink->bytes.data() + sink->position, from, size_t(count));
    sink->position += count;
    return count;
}

// One second of a 440 Hz tone encoded in `format`.
QByteArray encodedTone(int format, int rate, int channels)
{
    Sink sink;
    SF_VIRTUAL_IO io {&sinkLength, &sinkSeek, &sinkRead, &sinkWrite, &sinkTell};
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // Null means that libsndfile could not open a writer for this format, rate and channel count;
    // the empty result then fails the caller's first check.
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!file)
        return {};
    std::vector<float> samples(size_t(rate) * size_t(channels));
    // Samples are interleaved, so dividing by the channel count gives the frame number and puts
    // the same value in each channel: with three channels, samples 3, 4 and 5 all belong to frame
    // 1.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i / size_t(channels)) / rate));
    sf_writef_float(file, samples.data(), rate);
    // Closing makes libsndfile finish the stream, so the bytes are complete only after it.
    sf_close(file);
    return sink.bytes;
}

} // namespace

class SoundFileTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("outChannels");
        QTest::newRow("wav 16 kHz mono") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 16000 << 1 << 1;
        QTest::newRow("wav 44.1 kHz stereo float") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << 44100 << 2 << 2;
        QTest::newRow("ogg vorbis 24 kHz") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 24000 << 1 << 1;
        QTest::newRow("mp3 22.05 kHz") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 22050 << 1 << 1;
        QTest::newRow("flac, three channels mixed to one") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 16000 << 3 << 1;
    }

    void decodes()
    {
        QFETCH(int, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, outChannels);
        const QByteArray encoded = encodedTone(format, rate, channels);
        QVERIFY(!encoded.isEmpty());
        auto sound = SoundFile::open(encoded);
        QVERIFY(sound);
        QCOMPARE(sound->sampleRate(), rate);
        QCOMPARE(sound->channelCount(), outChannels);

        // All of it comes out, in blocks, with the tone's level (RMS 0.35).
        qint64 frames = 0;
        double squares = 0;
        std::vector<qint16> block(4096);
        for (qint64 got; (got = sound->read(reinterpret_cast<char*>(block.data()), 8192)) > 0;) {
            const qint64 samples = got / qint64(sizeof(qint16));
            for (qint64 i = 0; i < samples; ++i)
                squares += double(block[size_t(i)]) * block[size_t(i)];
            frames += samples / outChannels;
        }
        QVERIFY(sound->atEnd());
        // Lossy formats may add or drop some frames, so the length may be off by less than a
        // tenth: under 1600 frames at 16 kHz. Zero frames fail here too, before the division
        // below.
        QVERIFY2(std::abs(frames - rate) < rate / 10, qPrintable(QString::number(frames)));
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. Identical channels
        // averaged into one keep that level, while a plain sum of three would exceed the upper
        // bound.
        const double rms = std::sqrt(squares / double(frames * outChannels)) / 32768.0;
        QVERIFY2(rms > 0.25 && rms < 0.45, qPrintable(QString::number(rms)));
        QCOMPARE(sound->read(reinterpret_cast<char*>(block.data()), 8192), 0);
    }

    void refusesWhatIsNotAudio_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("{\"error\": \"quota exceeded\"}");
        QTest::newRow("html") << QByteArray("<html><body>502 Bad Gateway</body></html>");
        // The length is given because the array would otherwise end at the first zero byte, with 4
        // of its 10 bytes.
        QTest::newRow("id3 tag without frames") << QByteArray("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
        QTest::newRow("riff header only") << QByteArray("RIFF\x24\x00\x00\x00WAVE", 12);
        QTest::newRow("random bytes") << QByteArray(4096, '\x5a');
    }

    void refusesWhatIsNotAudio()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!SoundFile::open(bytes));
    }
};

QTEST_APPLESS_MAIN(SoundFileTests)
#include "SoundFileTests.moc"
