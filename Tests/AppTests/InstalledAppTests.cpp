// SPDX-License-Identifier: Apache-2.0

// The application as a user gets it: installed into a prefix with its bundled brain (the stand-in brain), started
// on the headless desktop, asked a question in its ask field like a user would, and answered.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atspi/atspi.h>
#include <unistd.h>

#include <optional>

namespace {

// Waits for slow starts on a busy two-core machine: the debug build, its web engine and the brain.
constexpr int startWait = 90000;
constexpr int turnWait = 30000;

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QJsonObject jsonFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QList<QJsonObject> requests(const QString& logPath)
{
    QList<QJsonObject> all;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return all;
    while (!file.atEnd())
        all.append(QJsonDocument::fromJson(file.readLine()).object());
    return all;
}

std::optional<QJsonObject> request(const QString& logPath, const QString& method, const QString& path)
{
    for (const QJsonObject& entry : requests(logPath))
        if (entry["method"].toString() == method && entry["path"].toString() == path)
            return entry;
    return std::nullopt;
}

QString bodyText(const QJsonObject& entry)
{
    return QJsonDocument::fromJson(entry["body"].toString().toUtf8()).object()["text"].toString();
}

// The screen rectangle of a showing, editable text field of process `pid`, found through the accessibility
// bus: the ask field once the panel has opened.
std::optional<QRect> showingTextField(AtspiAccessible* node, int depth = 0)
{
    if (!node || depth > 40)
        return std::nullopt;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    const bool editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
    g_object_unref(states);
    if (!showing && depth > 0)
        return std::nullopt;
    if (editable) {
        if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
            AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
            g_object_unref(component);
            if (extents) {
                const QRect rect(extents->x, extents->y, extents->width, extents->height);
                g_free(extents);
                if (rect.width() > 0 && rect.height() > 0)
                    return rect;
            }
        }
    }
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        const std::optional<QRect> found = showingTextField(child, depth + 1);
        if (child)
            g_object_unref(child);
        if (found)
            return found;
    }
    return std::nullopt;
}

std::optional<QRect> askFieldOf(qint64 pid)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    std::optional<QRect> found;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && atspi_accessible_get_process_id(app, nullptr) == pid)
            found = showingTextField(app);
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

} // namespace

class InstalledAppTests : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QProcess app;

    QString prefix() const { return scratch.filePath(QStringLiteral("prefix")); }
    QString requestLog() const { return scratch.filePath(QStringLiteral("requests.jsonl")); }
    QString launchDump() const { return scratch.filePath(QStringLiteral("launch.json")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        atspi_init();
    }

    void cleanup()
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(15000))
                app.kill();
            app.waitForFinished(5000);
        }
        if (QTest::currentTestFailed())
            qWarning().noquote() << "zorvik's output:\n" << app.readAll();
    }

    // Installed with the stand-in brain as its bundled brain, the application starts that brain from
    // <prefix>/share/zorvik/brain (over HALVO_REPO, which an install with a brain of its own never reads) and a
    // question typed into its ask field is answered.
    void installedAppStartsItsBundledBrainAndAnswers()
    {
        QVERIFY(run(QStringLiteral(ZORVIK_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(ZORVIK_BUILD_DIR), QStringLiteral("--prefix"), prefix()}));
        const QString brain = prefix() + QStringLiteral("/share/zorvik/brain");
        QVERIFY(run(QStringLiteral(ZORVIK_CMAKE_COMMAND),
            {QStringLiteral("-E"), QStringLiteral("copy_directory"), QStringLiteral(ZORVIK_BRAIN_FIXTURE_DIR), brain}));
        QVERIFY(QFileInfo(prefix() + QStringLiteral("/bin/zorvik")).isExecutable());
        QVERIFY(QFileInfo::exists(prefix() + QStringLiteral("/share/applications/com.zorvik.Zorvik.desktop")));
        // The hand-pose models travel with the install whenever this build could make them.
        if (QFileInfo::exists(QStringLiteral(ZORVIK_BUILD_DIR "/hand-models/palm_detection.onnx")))
            QVERIFY(QFileInfo::exists(prefix() + QStringLiteral("/share/zorvik/hand-models/palm_detection.onnx")));

        QFile scenario(scratch.filePath(QStringLiteral("scenario.json")));
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        scenario.write(QJsonDocument(QJsonObject {{"log", requestLog()}, {"dump", launchDump()}}).toJson());
        scenario.close();

        const quint16 port = freePort();
        QVERIFY(port != 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRAIN_FIXTURE_SCENARIO"), scenario.fileName());
        env.insert(QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(port));
        env.insert(QStringLiteral("HALVO_REPO"), QStringLiteral(ZORVIK_BRAIN_FIXTURE_DIR));
        env.insert(QStringLiteral("HALVO_WAKE_WORD"), QStringLiteral("0"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (::getuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(prefix() + QStringLiteral("/bin/zorvik"), {});
        QVERIFY(app.waitForStarted());

        // The brain ran from the install.
        QJsonObject launch;
        QTRY_VERIFY_WITH_TIMEOUT((launch = jsonFile(launchDump())).contains("cwd"), startWait);
        QCOMPARE(QDir(launch["cwd"].toString()).canonicalPath(), QDir(brain).canonicalPath());
        QCOMPARE(QFileInfo(launch["argv"].toArray().first().toString()).canonicalFilePath(),
            QFileInfo(brain + QStringLiteral("/app/bridge_server.py")).canonicalFilePath());

        // Once the brain's launch state is applied (the agent-event poll starts after it), a typed question goes
        // out: the pointer opens the panel at the top of the screen, a click claims the keyboard for the ask field.
        QTRY_VERIFY_WITH_TIMEOUT(request(requestLog(), "GET", "/agent-events"), startWait);
        std::optional<QRect> field;
        const auto openPanel = [&] {
            xdotool({"mousemove", "640", "8"});
            field = askFieldOf(app.processId());
            return field.has_value();
        };
        QTRY_VERIFY_WITH_TIMEOUT(openPanel(), turnWait);
        const QPoint centre = field->center();
        QVERIFY(xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
        QVERIFY(xdotool({"click", "1"}));
        QVERIFY(xdotool({"type", "--delay", "20", "what is on my screen"}));
        QVERIFY(xdotool({"key", "Return"}));

        QTRY_VERIFY_WITH_TIMEOUT(request(requestLog(), "POST", "/command"), turnWait);
        QCOMPARE(bodyText(*request(requestLog(), "POST", "/command")), QStringLiteral("what is on my screen"));
        // The answer is spoken through the brain's voice.
        QTRY_VERIFY_WITH_TIMEOUT(request(requestLog(), "POST", "/speech"), turnWait);
        QCOMPARE(bodyText(*request(requestLog(), "POST", "/speech")), QStringLiteral("You said: what is on my screen"));
    }
};

QTEST_GUILESS_MAIN(InstalledAppTests)
#include "InstalledAppTests.moc"
