// SPDX-License-Identifier: Apache-2.0

// The `zorvik` executable of this build driven by its start-and-stop shortcut: one press opens a turn, the next
// ends it while the user is still talking; then the user records another combination for it in the shortcut
// recorder, reached from the tray menu, and from then on the new keys take turns and the old ones do nothing;
// last, recording a new hold-to-talk shortcut fires none of the keys pressed for it. One app serves them all,
// in order.
#include "Support/EndToEnd/ZorvikUser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

namespace {

const QString togglePressed = QStringLiteral("[ZorvikAudio] toggle key pressed");
const QString wakeListening = QStringLiteral("[ZorvikAudio][wake] listening for the wake phrase");

QJsonObject transcript(const QString& text)
{
    return QJsonObject {{"json", QJsonObject {{"text", text}}}};
}

// How long a 16-bit PCM WAV file plays, in seconds; 0 when it is not one.
double seconds(const QByteArray& wav)
{
    const qsizetype data = wav.indexOf("data");
    if (!wav.startsWith("RIFF") || data < 0 || wav.size() < data + 8)
        return 0;
    const quint16 channels = quint16(uchar(wav[22]) | uchar(wav[23]) << 8);
    const quint32 rate = quint32(uchar(wav[24])) | quint32(uchar(wav[25])) << 8 | quint32(uchar(wav[26])) << 16;
    if (rate == 0)
        return 0;
    return double(wav.size() - data - 8) / 2 / std::max<quint16>(channels, 1) / rate;
}

double secondsOf(const QJsonObject& request)
{
    return seconds(QByteArray::fromBase64(request[QStringLiteral("body_base64")].toString().toLatin1()));
}

} // namespace

class ShortcutTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    QTemporaryDir scratch;
    // Start-and-stop presses the test made that the app heard.
    int pressesMade = 0;

    // A combination pressed and let go, modifiers first, as fingers do.
    void chord(const QList<QByteArray>& keys)
    {
        for (const QByteArray& key : keys)
            user->press(key);
        for (auto key = keys.crbegin(); key != keys.crend(); ++key)
            user->release(*key);
    }

    // Presses `keys` until the app has heard a start-and-stop press more than `before` times (a busy machine
    // may arm a new shortcut a little after saying so, and a person presses again when nothing happened).
    bool pressUntilHeard(const QList<QByteArray>& keys, int before)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            chord(keys);
            if (ZorvikUser::waitUntil([&] { return user->logCount(togglePressed) > before; }, 15000))
                return true;
        }
        return false;
    }

    // A start-and-stop turn: `keys` once, the sentence (about nine seconds of speech) and, two seconds into
    // it, `keys` again. What goes to be transcribed ends at the second press, well before the speech does. A
    // busy machine's sound server may drop the stream so that the turn comes to nothing: then, once the app
    // waits for the wake phrase again, the user tries once more.
    void toggleTurn(const QList<QByteArray>& keys, const QString& heard)
    {
        user->setRoute(QStringLiteral("POST /transcribe"), transcript(heard));
        const QString wav = scratch.filePath(QStringLiteral("long.wav"));
        if (!QFile::exists(wav))
            QCOMPARE(QProcess::execute(QStringLiteral("espeak-ng"),
                         {"-v", "en-us", "-s", "150", "-w", wav,
                             "I would like to know what the weather will be like tomorrow morning in the city, "
                             "and whether I should take an umbrella with me when I go out for a long walk"}),
                0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const qsizetype transcriptions
                = user->requests(QStringLiteral("POST"), QStringLiteral("/transcribe")).size();
            const qsizetype commands = user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
            const int waiting = user->logCount(wakeListening);
            const int presses = user->logCount(togglePressed);
            QVERIFY2(pressUntilHeard(keys, presses), "the shortcut did not open a turn");
            QCOMPARE(user->logCount(togglePressed), presses + 1);
            ++pressesMade;

            QProcess speaking;
            speaking.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), wav});
            QVERIFY(speaking.waitForStarted(10000));
            QTest::qWait(2000); // the user talks for a while before pressing again
            chord(keys);
            QVERIFY2(ZorvikUser::waitUntil(
                         [&] { return user->logCount(togglePressed) == presses + 2; }, ZorvikUser::turnWait),
                "the second press was not heard");
            ++pressesMade;
            const std::optional<QJsonObject> audio
                = user->waitForRequest(QStringLiteral("POST"), QStringLiteral("/transcribe"), transcriptions, 30000);
            if (!audio) {
                QVERIFY(spoken(speaking));
                QVERIFY2(ZorvikUser::waitUntil(
                             [&] { return user->logCount(wakeListening) > waiting; }, ZorvikUser::turnWait),
                    "a turn that came to nothing did not end");
                continue;
            }
            // Listening ended at the press, not when the speech or the silence after it did.
            QVERIFY2(secondsOf(*audio) > 0.5 && secondsOf(*audio) < 7, qPrintable(QString::number(secondsOf(*audio))));
            QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/command"), heard, commands));
            QVERIFY(spoken(speaking));
            QCOMPARE(user->requests(QStringLiteral("POST"), QStringLiteral("/command")).size(), commands + 1);
            // Every start-and-stop press the app heard was one made with the keys of the time.
            QCOMPARE(user->logCount(togglePressed), pressesMade);
            return;
        }
        QFAIL("the second press did not end the turn");
    }

    // Waits until the sentence has been played out.
    static bool spoken(QProcess& speaking)
    {
        return speaking.state() == QProcess::NotRunning || speaking.waitForFinished(ZorvikUser::turnWait);
    }

    // Whether the tray menu is open: its light rows cover the desktop's grey below the icon, on the right.
    static bool trayMenuShows(const QRect& icon)
    {
        const QImage shot = ZorvikUser::screenshot();
        for (int y = icon.bottom() + 40; y <= icon.bottom() + 200; y += 20) {
            const QColor c = shot.pixelColor(shot.width() - 30, y);
            if (c.red() < 200 || c.green() < 200 || c.blue() < 200)
                return false;
        }
        return true;
    }

    std::optional<ZorvikUser::Seen> waitForNamed(const QString& name, int timeout = ZorvikUser::turnWait)
    {
        return user->waitFor(
            [&](const ZorvikUser::Seen& one) { return one.name == name && one.rect.isValid(); }, timeout);
    }

    // Opens a shortcut recorder from the tray menu, the way a keyboard user does (the menu's rows are not in the
    // accessibility tree): a right click on the icon, Down to "Talk", Down past the greyed "Retry connection" to
    // "Keyboard Shortcuts", Right into it onto "Hold to talk…", for the start-and-stop one Down to "Start and
    // stop…", Return. Tried again from the start when nothing came of it. The recorder's instructions, once it
    // shows.
    std::optional<ZorvikUser::Seen> openRecorder(bool startAndStop = true)
    {
        const std::optional<QRect> icon = ZorvikUser::trayIcon();
        if (!icon)
            return std::nullopt;
        QList<QByteArray> keys {"Down", "Down", "Right", "Return"};
        if (startAndStop)
            keys.insert(3, "Down");
        const QString instructions = startAndStop
            ? QStringLiteral("Press the keys you want. One press starts a turn, the next sends it.")
            : QStringLiteral("Hold the keys you want, then let go. You'll hold these to speak.");
        for (int attempt = 0; attempt < 3; ++attempt) {
            user->click(icon->center(), 3);
            if (!ZorvikUser::waitUntil([&] { return trayMenuShows(*icon); }, 15000))
                continue;
            for (const QByteArray& key : keys)
                user->tap(key);
            if (auto help = waitForNamed(instructions, 15000))
                return help;
            for (int i = 0; i < 3; ++i)
                user->tap("Escape");
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        user = std::make_unique<ZorvikUser>();
        QVERIFY(user->start());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && user)
            qWarning().noquote() << user->failureReport();
    }

    // The default start-and-stop keys (Ctrl+Shift+Space): one press opens a turn, the next sends it.
    void theStartAndStopKeysTakeATurn()
    {
        toggleTurn({"Control_L", "Shift_L", "space"}, QStringLiteral("what is the weather tomorrow"));
    }

    // The user records Ctrl+Shift+K in the recorder opened from the tray menu: the app says so, the new keys
    // take a turn and the old ones no longer do.
    void aRecordedShortcutReplacesTheOldOne()
    {
        const std::optional<ZorvikUser::Seen> help = openRecorder();
        QVERIFY2(help, "the recorder did not open from the tray menu");
        user->click(help->rect.center());
        const qsizetype spoken = user->requests(QStringLiteral("POST"), QStringLiteral("/speech")).size();
        chord({"Control_L", "Shift_L", "k"});
        // The app says which keys it took.
        QVERIFY2(user->waitForText(QStringLiteral("POST"), QStringLiteral("/speech"),
                     QStringLiteral("Control Shift K is your start and stop shortcut now."), spoken),
            "the user was not told of the new shortcut");
        QVERIFY(ZorvikUser::waitUntil(
            [&] { return !user->find([](const ZorvikUser::Seen& one) { return one.name == u"Cancel"; }); },
            ZorvikUser::turnWait));

        toggleTurn({"Control_L", "Shift_L", "k"}, QStringLiteral("remind me at noon"));
        if (QTest::currentTestFailed())
            return;

        // The old keys, then a turn with the new ones: the old keys' press is not heard.
        chord({"Control_L", "Shift_L", "space"});
        toggleTurn({"Control_L", "Shift_L", "k"}, QStringLiteral("never mind"));
    }

    // The user records Ctrl+Alt+Shift for hold to talk, pressing the current hold keys (Ctrl+Alt) on the way:
    // while the recorder waits for keys they start no turn. Once taken, the new keys open the microphone.
    void recordingAHoldShortcutStartsNoTurn()
    {
        const QString micOpening = QStringLiteral("[ZorvikAudio] hold key DOWN — mic opening");
        const std::optional<ZorvikUser::Seen> help = openRecorder(false);
        QVERIFY2(help, "the recorder did not open from the tray menu");
        user->click(help->rect.center());
        const qsizetype spoken = user->requests(QStringLiteral("POST"), QStringLiteral("/speech")).size();
        const qsizetype transcriptions = user->requests(QStringLiteral("POST"), QStringLiteral("/transcribe")).size();
        const int opened = user->logCount(micOpening);
        chord({"Control_L", "Alt_L", "Shift_L"});
        QVERIFY2(user->waitForText(QStringLiteral("POST"), QStringLiteral("/speech"),
                     QStringLiteral("Control Alt Shift is your hold to talk shortcut now."), spoken),
            "the user was not told of the new shortcut");
        QVERIFY(user->logContains(QStringLiteral("[ZorvikAudio] hold key DOWN ignored — a shortcut is being recorded")));
        QCOMPARE(user->logCount(micOpening), opened);
        QCOMPARE(user->requests(QStringLiteral("POST"), QStringLiteral("/transcribe")).size(), transcriptions);

        bool heard = false;
        for (int attempt = 0; attempt < 4 && !heard; ++attempt) {
            for (const char* key : {"Control_L", "Alt_L", "Shift_L"})
                user->press(key);
            heard = ZorvikUser::waitUntil([&] { return user->logCount(micOpening) > opened; }, 15000);
            for (const char* key : {"Shift_L", "Alt_L", "Control_L"})
                user->release(key);
        }
        QVERIFY2(heard, "the new hold keys did not open the microphone");
    }
};

QTEST_GUILESS_MAIN(ShortcutTests)
#include "ShortcutTests.moc"
