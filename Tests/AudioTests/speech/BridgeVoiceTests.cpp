// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeClipOutput.h"
#include "Support/Audio/FakeSpeechProvider.h"
#include "ZorvikAudio/speech/BridgeVoice.h"

#include <QTest>

#include <mutex>

namespace {

// Hand-overs, from whichever thread makes them.
struct HandOvers {
    // Guards texts, because the voice may call the fallback on a thread other than the test's.
    std::mutex lock;
    QStringList texts;

    // The returned function keeps a plain pointer to this object, so the object must outlive the
    // voice and its pending requests. The tests declare it before the voice, and it is therefore
    // destroyed after it.
    BridgeVoice::Fallback callback()
    {
        return [this](const QString& rest) {
            std::lock_guard guard(lock);
            texts.append(rest);
        };
    }
    // Returns a copy taken under the lock, so a test can compare it while another thread may still
    // append.
    QStringList snapshot()
    {
        std::lock_guard guard(lock);
        return texts;
    }
};

// Returns an empty string when times is zero or less.
QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A reply that is cut in two: a 20-character first sentence and a long second one.
const QString firstSentence = QStringLiteral("This is the answer.");
// Six pieces of 28 characters less the trailing blank make 167, so the whole reply is longer than
// 140 characters and gets cut. The sentence marks inside this part do not cut it again.
const QString secondSentence = repeated(QStringLiteral("And more words follow here. "), 6).trimmed();
const QString twoChunkReply = firstSentence + u' ' + secondSentence;

} // namespace

// Both ends of the voice are fakes: the provider records requested texts and answers when a test
// says so, and the output plays a clip until the test finishes it. That lets each test choose the
// order of audio arriving and clips ending. Requests are addressed by index in the order they were
// made, counting on across replies.
class BridgeVoiceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pin down the cutting rule. Text is trimmed, and up to 140 characters stay whole.
    // Longer text is cut once, after the first sentence mark that is at least the 16th character
    // and is followed by a blank; without such a mark it stays in one piece.
    void chunks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("chunks");

        // The 15 characters of the literal end in two dots, and the added stop is the 16th, the
        // earliest place where a cut may fall.
        const QString head16 = QStringLiteral("Fifteen chars..") + u'.'; // a full stop as the 16th character
        QTest::newRow("blank") << QStringLiteral(" \n\t ") << QStringList {};
        QTest::newRow("short, trimmed") << QStringLiteral("  Hello there.  ") << QStringList {"Hello there."};
        // 35 pieces of 4 characters are 140; trimming drops the last blank and the added stop
        // restores the count. The text is full of possible cuts, so its length alone keeps it
        // whole.
        const QString text140 = repeated(QStringLiteral("Ab. "), 35).trimmed() + u'.';
        QTest::newRow("140 characters is one chunk") << text140 << QStringList {text140};
        // The head with 16 characters, one blank and these 124 make 141, one more than fits in a
        // single chunk.
        const QString tail141 = repeated(QStringLiteral("x"), 141 - 17);
        QTest::newRow("141 characters, full stop as the 16th")
            << head16 + u' ' + tail141 << QStringList {head16, tail141};
        // 6 times 25 characters plus "ok." is 153, long enough to cut. The dots in 3.14 and 2.71
        // are followed by a digit and the last one by nothing, so none of them ends a sentence
        // that has more text after it.
        QTest::newRow("marks only inside numbers or at the end")
            << repeated(QStringLiteral("pi is 3.14 and e is 2.71 "), 6) + "ok."
            << QStringList {repeated(QStringLiteral("pi is 3.14 and e is 2.71 "), 6) + "ok."};
        // The question mark is the 7th character, too early for a cut. The next mark is the full
        // stop at position 61, and the first chunk ends there.
        const QString questionFirst = QStringLiteral("Really? ok") + repeated(QStringLiteral("y"), 50) + ". "
            + repeated(QStringLiteral("z"), 100);
        QTest::newRow("a mark before the 16th character does not cut")
            << questionFirst
            << QStringList {QStringLiteral("Really? ok") + repeated(QStringLiteral("y"), 50) + ".",
                   repeated(QStringLiteral("z"), 100)};
        // The dots are characters 19 to 21. The first two are past the 16th but have no blank
        // behind them, so the cut falls after the third. The exclamation mark comes later and
        // stays inside the second chunk.
        QTest::newRow("an ellipsis cuts after its last dot")
            << QStringLiteral("Well, let me think... about it! ") + repeated(QStringLiteral("w"), 130)
            << QStringList {QStringLiteral("Well, let me think..."),
                   QStringLiteral("about it! ") + repeated(QStringLiteral("w"), 130)};
        // The blanks in the middle count towards the length, 21 + 150 + 1 = 172, since trimming
        // touches the ends only. The second chunk is trimmed again after the cut, which leaves the
        // single x.
        QTest::newRow("blanks between the chunks are dropped")
            << QStringLiteral("Sentence one is here!") + repeated(QStringLiteral(" "), 150) + QStringLiteral("x")
            << QStringList {QStringLiteral("Sentence one is here!"), QStringLiteral("x")};
        // 140 characters as the user sees them, far more UTF-16 units: one chunk.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // 20000 times 5 characters, less the trimmed blank. Length by itself never forces a cut,
        // so this stays one chunk, and as the rest after a first sentence it is not divided
        // further.
        const QString huge = repeated(QStringLiteral("word "), 20000).trimmed();
        QTest::newRow("100 000 characters without a sentence end") << huge << QStringList {huge};
        QTest::newRow("100 000 characters after a first sentence") << QStringLiteral("Here is the long answer. ")
                + huge << QStringList {QStringLiteral("Here is the long answer."), huge};
        // One family is 8 UTF-16 units: three emoji of two units each and two joiners of one. 139
        // of them and the full stop are 1113 units but 140 clusters, which is exactly the limit.
        QTest::newRow("grapheme clusters count as one")
            << repeated(family, 139) + u'.' << QStringList {repeated(family, 139) + u'.'};
    }

    void chunks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, chunks);
        QCOMPARE(BridgeVoice::sentenceChunks(text), chunks);
    }

    void bothChunksAreRequestedAtOnceAndPlayInOrder()
    {
        auto output = std::make_shared<FakeClipOutput>();
        auto provider = std::make_shared<FakeSpeechProvider>();
        HandOvers handOvers;
        auto voice = BridgeVoice::create(output);

        voice->speak(twoChunkReply, FakeSpeechProvider::callback(provider), handOvers.callback());
        // Checked without waiting: speak() makes both requests before it returns, so the second
        // chunk's audio can load while the first plays.
        QCOMPARE(provider->requested(), (QStringList {firstSentence, secondSentence}));
        QVERIFY(voice->isSpeaking());

        // The second chunk's audio comes first: it waits for the first.
        provider->answer(1, QByteArray("second"));
        // That nothing happens cannot be polled for, so the test gives a wrong early start some
        // time to show itself.
        QTest::qWait(20);
        QVERIFY(output->started().isEmpty());
        provider->answer(0, QByteArray("first"));
        QTRY_COMPARE(output->started(), QByteArrayList {"first"});
        QVERIFY(voice->isSpeaking());

        // Ends the clip as if it had played through, which is what lets the waiting second one
        // start.
        QVERIFY(output->finish("first"));
        QTRY_COMPARE(output->started(), (QByteArrayList {"first", "second"}));
        QVERIFY(output->finish("second"));
        QTRY_VERIFY(!voice->isSpeaking());
        QVERIFY(handOvers.snapshot().isEmpty());
    }

    // The reverse of the case above: playback runs dry before the second audio is in. The voice
    // must count as speaking throughout the gap, and the late audio must start without a clip's
    // end to trigger it.
    void secondChunkStartsWhenItsAudioArrivesAfterTheFirstEnded()
    {
        auto output = std::make_shared<FakeClipOutput>();
        auto provider = std::make_shared<FakeSpeechProvider>();
        HandOvers handOvers;
        auto voice = BridgeVoice::create(output);
        voice->speak(twoChunkReply, FakeSpeechProvider::callback(provider), handOvers.callback());
        provider->answer(0, QByteArray("first"));
        QTRY_COMPARE(output->started(), QByteArrayList {"first"});
        QVERIFY(output->finish("first"));
        QVERIFY(voice->isSpeaking());
        provider->answer(1, QByteArray("second"));
        QTRY_COMPARE(output->started(), (QByteArrayList {"first", "second"}));
    }

    // Six ways of failing for each of the two chunks. What is handed over is the part not yet
    // spoken: the whole reply when the first chunk fails, the second chunk alone when the first
    // was heard.
    void handOver_data()
    {
        QTest::addColumn<int>("failingChunk");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArrayList>("played");
        QTest::addColumn<QStringList>("handedOver");

        // The chunks are joined again with one blank, so the fallback gets a single text and not
        // two calls.
        const QStringList both {firstSentence + u' ' + secondSentence};
        const QStringList secondOnly {secondSentence};
        for (const char* how : {"nothing", "empty", "failed", "cancelled", "undecodable", "refused"}) {
            QTest::addRow("first chunk %s", how) << 0 << QString::fromLatin1(how) << QByteArrayList {} << both;
            QTest::addRow("second chunk %s", how)
                << 1 << QString::fromLatin1(how) << QByteArrayList {"first"} << secondOnly;
        }
    }

    // The chunk that does not fail gets good audio. When the first one fails, the second's audio
    // must therefore be dropped, because its text is part of what the fallback speaks.
    void handOver()
    {
        QFETCH(int, failingChunk);
        QFETCH(QString, how);
        QFETCH(QByteArrayList, played);
        QFETCH(QStringList, handedOver);

        auto output = std::make_shared<FakeClipOutput>();
        auto provider = std::make_shared<FakeSpeechProvider>();
        HandOvers handOvers;
        auto voice = BridgeVoice::create(output);
        voice->speak(twoChunkReply, FakeSpeechProvider::callback(provider), handOvers.callback());

        const QByteArray audio[] = {"first", "second"};
        // The refusal must be in place before the audio is answered, since the first clip is
        // played as soon as it is in.
        if (how == u"refused" && failingChunk == 0)
            output->setRefusePlay(true);
        for (int chunk : {0, 1}) {
            if (chunk != failingChunk) {
                provider->answer(chunk, audio[chunk]);
                continue;
            }
            if (how == u"nothing")
                provider->answer(chunk, std::nullopt);
            else if (how == u"empty")
                provider->answer(chunk, QByteArray());
            else if (how == u"failed")
                provider->fail(chunk);
            else if (how == u"cancelled")
                provider->cancel(chunk);
            else if (how == u"undecodable")
                provider->answer(chunk, FakeClipOutput::undecodable() + "!");
            else if (how == u"refused")
                provider->answer(chunk, audio[chunk]);
        }
        if (failingChunk == 1) {
            QTRY_COMPARE(output->started(), QByteArrayList {"first"});
            // Switched on only after the first clip has started; any earlier and that clip would
            // be refused too, turning this into the first-chunk case.
            if (how == u"refused")
                output->setRefusePlay(true);
            QTest::qWait(20);
            QVERIFY2(handOvers.snapshot().isEmpty(), "the first chunk plays in full before the hand-over");
            QVERIFY(output->finish("first"));
        }
        QTRY_COMPARE(handOvers.snapshot(), handedOver);
        // A refused or undecodable clip does not count as started, so the list holds just what
        // could be heard.
        QCOMPARE(output->started(), played);
        QVERIFY(!voice->isSpeaking());
    }

    void newReplyStopsTheOldOneAndIgnoresItsLateAudio()
    {
        auto output = std::make_shared<FakeClipOutput>();
        auto provider = std::make_shared<FakeSpeechProvider>();
        HandOvers handOvers;
        auto voice = BridgeVoice::create(output);
        voice->speak(twoChunkReply, FakeSpeechProvider::callback(provider), handOvers.callback());
        provider->answer(0, QByteArray("old first"));
        QTRY_COMPARE(output->playing(), QByteArrayList {"old first"});

        voice->speak(
            QStringLiteral("A new short reply."), FakeSpeechProvider::callback(provider), handOvers.callback());
        // No waiting here: speak() itself silences the old clip before it returns, without waiting
        // for the new audio.
        QCOMPARE(output->playing(), QByteArrayList {});
        QCOMPARE(output->stoppedWhilePlaying(), 1);
        QTRY_VERIFY(provider->wasCancelled(1));

        provider->answer(1, QByteArray("old second")); // too late: a newer reply runs
        // Index 2, because the old reply used requests 0 and 1 and the new one is short enough for
        // a single request.
        provider->answer(2, QByteArray("new"));
        QTRY_COMPARE(output->started(), (QByteArrayList {"old first", "new"}));
        QVERIFY(output->finish("new"));
        QTRY_VERIFY(!voice->isSpeaking());
        QVERIFY(handOvers.snapshot().isEmpty());
    }

    void stopWhileWaitingForAudioSpeaksNothingEver()
    {
        auto output = std::make_shared<FakeClipOutput>();
        auto provider = std::make_shared<FakeSpeechProvider>();
        HandOvers handOvers;
        auto voice = BridgeVoice::create(output);
        voice->speak(twoChunkReply, FakeSpeechProvider::callback(provider), handOvers.callback());
        voice->stop();
        QVERIFY(!voice->isSpeaking());
        QVERIFY(provider->wasCancelled(0));
        QVERIFY(provider->wasCancelled(1));
        // An answer without audio would normally cause a hand-over. After stop() it must not, or
        // the fallback would speak a reply that was silenced.
        provider->answer(0, std::nullopt);
        provider->answer(1, QByteArray("second"));
        QTest::qWait(50);
        QVERIFY(output->started().isEmpty());
        QVERIFY(handOvers.snapshot().isEmpty());
    }

    // Blank text gives no chunks, so nothing is requested and the voice does not enter the
    // speaking state.
    void blankTextDoesNothing()
    {
        auto output = std::make_shared<FakeClipOutput>();
        auto provider = std::make_shared<FakeSpeechProvider>();
        HandOvers handOvers;
        auto voice = BridgeVoice::create(output);
        voice->speak(QStringLiteral(" \n "), FakeSpeechProvider::callback(provider), handOvers.callback());
        QCOMPARE(provider->count(), 0);
        QVERIFY(!voice->isSpeaking());
    }

    void voiceGoneBeforeTheAudioIsHarmless()
    {
        auto output = std::make_shared<FakeClipOutput>();
        auto provider = std::make_shared<FakeSpeechProvider>();
        HandOvers handOvers;
        auto voice = BridgeVoice::create(output);
        voice->speak(twoChunkReply, FakeSpeechProvider::callback(provider), handOvers.callback());
        // Drops the test's reference while both requests are open. The answers below then arrive
        // for a voice that is gone, and must neither play nor call the fallback.
        voice.reset();
        provider->answer(0, std::nullopt);
        provider->answer(1, QByteArray("second"));
        QTest::qWait(50);
        QVERIFY(output->started().isEmpty());
        QVERIFY(handOvers.snapshot().isEmpty());
    }
};

QTEST_GUILESS_MAIN(BridgeVoiceTests)
#include "BridgeVoiceTests.moc"
