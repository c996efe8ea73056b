// SPDX-License-Identifier: Apache-2.0

// One smoke test per piece of the headless desktop session that the integration tests rely on.
#include "ZorvikKit/ProcessEnd.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioSource>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryFile>
#include <QTest>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <atspi/atspi.h>

#include <cmath>

namespace {

// An overlay that lets input through, takes no focus and fills itself with half-transparent green,
// so that what lies below it shows in the blended colour.
class HalfGreen : public QWidget {
public:
    HalfGreen()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowTransparentForInput
            | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Source mode writes colour and alpha as given, so a pixel ends with alpha 128 whatever it
        // held before.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), QColor(0, 255, 0, 128));
    }
};

// Depth-first walk of the accessibility tree through showing children, stopping at the focused object.
QString focusedTextOverAccessibility()
{
    atspi_init();
    // The desktop is the root of the tree, and its children are the running applications.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    QString found;
    // A std::function, because the lambda has to call itself by name. True means the text was
    // found and ends the search at every level above.
    std::function<bool(AtspiAccessible*, int)> walk = [&](AtspiAccessible* node, int depth) -> bool {
        // Bounds the recursion: with the desktop at depth 0, nodes down to depth 12 are examined.
        if (depth > 12)
            return false;
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        g_object_unref(states);
        if (focused) {
            // A focused object without a text interface does not end the search; its children are
            // tried next.
            AtspiText* text = atspi_accessible_get_text_iface(node);
            if (text) {
                // An end offset of -1 reads to the end of the text. The string belongs to the
                // caller and is released with g_free.
                gchar* contents = atspi_text_get_text(text, 0, -1, nullptr);
                found = QString::fromUtf8(contents);
                g_free(contents);
                g_object_unref(text);
                return true;
            }
        }
        const int count = atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < count; ++i) {
            // An object can vanish between the count and this call, hence the null check.
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            if (!child)
                continue;
            bool hit = false;
            AtspiStateSet* childStates = atspi_accessible_get_state_set(child);
            // Applications, the children at depth 0, are entered whatever their state, since the
            // showing state is only asked of what is inside them.
            if (depth == 0 || atspi_state_set_contains(childStates, ATSPI_STATE_SHOWING))
                hit = walk(child, depth + 1);
            // Both references are dropped before the early return, so a hit releases them too.
            g_object_unref(childStates);
            g_object_unref(child);
            if (hit)
                return true;
        }
        return false;
    };
    walk(desktop, 0);
    g_object_unref(desktop);
    return found;
}

} // namespace

// Each test leans on another service of the session: a compositor, an audio server with the
// devices "vmic" and "micfeed", the accessibility bus, and a system tray.
class HeadlessSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void translucentWindowBlendsOverWhatIsBelow()
    {
        QWidget white;
        white.setWindowFlags(Qt::FramelessWindowHint);
        white.setStyleSheet(QStringLiteral("background: white"));
        white.setGeometry(100, 100, 200, 200);
        white.show();
        // The white window has to be up first, so that the overlay is stacked above it.
        QVERIFY(QTest::qWaitForWindowExposed(&white));

        HalfGreen overlay;
        overlay.setGeometry(100, 100, 200, 200);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QVERIFY(overlay.windowHandle()->format().hasAlpha());

        // 50 % green over white reads about (127, 255, 127) once the compositor has drawn it.
        QColor seen;
        // Point (200, 200) is the centre of both windows. Alpha 128 leaves 255 * (1 - 128/255) =
        // 127 of the white in red and blue, while green stays at 255. Each retry grabs the screen
        // anew, because a window can be exposed before the compositor has drawn it.
        QTRY_VERIFY_WITH_TIMEOUT(
            (seen = QGuiApplication::primaryScreen()->grabWindow(0, 200, 200, 1, 1).toImage().pixelColor(0, 0),
                std::abs(seen.red() - 127) <= 3 && seen.green() >= 252 && std::abs(seen.blue() - 127) <= 3),
            5000);
    }

    void toneInTheVirtualMicrophoneIsCaptured()
    {
        // A default-constructed device is null and stays so if no input has the wanted id.
        QAudioDevice mic;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            if (device.id() == "vmic")
                mic = device;
        QVERIFY2(!mic.isNull(), "the virtual microphone is listed");

        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        QAudioSource source(mic, format);
        // Capture starts before playback so that the tone cannot be missed. The returned device
        // belongs to the source.
        QIODevice* input = source.start();
        ProcessEnd::skipLibraryTeardown();
        QVERIFY(input);

        // 2 s of a 440 Hz tone at amplitude 0.5 (RMS 0.354).
        QTemporaryFile tone;
        QVERIFY(tone.open());
        QByteArray samples;
        for (int i = 0; i < 32000; ++i) {
            const qint16 s = qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 440 * i / 16000.0)));
            samples.append(reinterpret_cast<const char*>(&s), 2);
        }
        tone.write(samples);
        // The player is another process that opens the file by name, so buffered bytes must reach
        // the file first.
        tone.flush();
        QProcess play;
        play.start(QStringLiteral("pacat"),
            {QStringLiteral("--playback"), QStringLiteral("-d"), QStringLiteral("micfeed"), QStringLiteral("--raw"),
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                tone.fileName()});
        QVERIFY(play.waitForStarted());

        double loudest = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Takes only what arrived since the previous retry.
                const QByteArray chunk = input->readAll();
                const auto* s = reinterpret_cast<const qint16*>(chunk.constData());
                const qsizetype n = chunk.size() / 2;
                // At 16000 samples a second, 800 samples are 50 ms, or 22 periods of the tone,
                // enough for a steady RMS. Shorter chunks are dropped.
                if (n >= 800) {
                    double sum = 0;
                    for (qsizetype i = 0; i < n; ++i)
                        sum += double(s[i]) * s[i];
                    // Scaled so that full scale is 1. The maximum is kept because a chunk that
                    // spans the start of the tone is partly silence and reads too low.
                    loudest = std::max(loudest, std::sqrt(sum / n) / 32768.0);
                }
                return loudest > 0.30;
            }(),
            5000);
        // The expected 0.354 lies between the two bounds, so a signal amplified on its way fails
        // as well.
        QVERIFY2(loudest < 0.40, qPrintable(QString::number(loudest)));
        // The temporary file has to exist until the player is done with it.
        play.waitForFinished();
        source.stop();
    }

    void focusedQtTextFieldIsFoundOverAccessibility()
    {
        QWidget window;
        auto* field = new QLineEdit(QStringLiteral("hello from the field"));
        auto* layout = new QVBoxLayout(&window);
        // A second field without focus, so that returning just any text field fails the test.
        layout->addWidget(new QLineEdit(QStringLiteral("other")));
        layout->addWidget(field);
        window.setWindowTitle(QStringLiteral("A11yTarget"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        // Asking ourselves over AT-SPI must not block the thread that answers: walk from a worker.
        QFuture<QString> walk = QtConcurrent::run(focusedTextOverAccessibility);
        // The retry loop keeps processing events on this thread, which is what answers the
        // worker's queries. Calling result() straight away would block both.
        QTRY_VERIFY_WITH_TIMEOUT(walk.isFinished(), 20000);
        QCOMPARE(walk.result(), QStringLiteral("hello from the field"));
    }

    void trayIsAvailable()
    {
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QPixmap dot(22, 22);
        dot.fill(Qt::red);
        QSystemTrayIcon icon {QIcon(dot)};
        icon.show();
        // The icon has no geometry until the tray has given it a place.
        QTRY_VERIFY(!icon.geometry().isEmpty());
    }
};

QTEST_MAIN(HeadlessSessionTests)
#include "HeadlessSessionTests.moc"
