// SPDX-License-Identifier: Apache-2.0

#include "StandInBrain.h"

#include "ZorvikBridge/BrainBridge.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtDebug>

#include <sys/prctl.h>

#include <csignal>

// Runs a Python server as a child process in place of the brain and steers it through a scenario
// file. The child gets the file's path, its token and its port setting through the environment.
// start writes the scenario before launching and then learns the real port from the child's
// output, so baseUrl is useful only after start has succeeded. Later changes rewrite the whole
// file, and the requests are read back from the log that the scenario names.
QString StandInBrain::fixtureFolder()
{
    return QStringLiteral(ZORVIK_BRAIN_FIXTURE_DIR);
}

bool StandInBrain::writeScenario(const QString& path, const QJsonObject& scenario)
{
    // QSaveFile replaces the target only on commit, so a reader meets either the old scenario or
    // the new one, never half of it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    return file.commit();
}

QProcessEnvironment StandInBrain::environment(quint16 port, const QString& token, const QString& scenarioPath)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(port));
    env.insert(QStringLiteral("HALVO_BRIDGE_TOKEN"), token);
    env.insert(QString::fromLatin1(scenarioVariable), scenarioPath);
    // Without this Python could hold the listening line in its buffer, and start would wait in
    // vain.
    env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    // Keeps Python from writing __pycache__ folders into the fixtures.
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    return env;
}

StandInBrain::StandInBrain(QString token)
    : token(token.isNull() ? BrainBridge::sessionToken() : std::move(token))
{
    // Errors go straight to the test's own output, while standard output stays readable for start,
    // which looks for the port there.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave its stand-in holding a port.
    child.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

StandInBrain::~StandInBrain()
{
    stop();
}

bool StandInBrain::start(const QJsonObject& initial)
{
    setScenario(initial);
    child.setWorkingDirectory(fixtureFolder());
    // Passes port 0 instead of a fixed number; the port in use is read from the output below.
    child.setProcessEnvironment(environment(0, token, scenarioPath()));
    child.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("app.bridge_server")});
    // Generous bounds: on a loaded machine a Python start-up can take many seconds, and a quick start costs
    // nothing more.
    if (!child.waitForStarted(60000)) {
        qWarning() << "stand-in brain did not start:" << child.errorString();
        return false;
    }
    const QByteArray marker = "stand-in brain listening on 127.0.0.1:";
    QByteArray output;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // Output can arrive in pieces, so it is gathered, and the port is taken only once its line
        // is complete. Otherwise 43210 might be read as 432.
        output += child.readAllStandardOutput();
        const qsizetype at = output.indexOf(marker);
        const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
        if (end >= 0) {
            listeningPort = quint16(output.mid(at + marker.size(), end - at - marker.size()).trimmed().toUInt());
            return listeningPort != 0;
        }
        // Ends the wait early when the child has exited, so a failed start does not use up the
        // whole minute.
        if (child.state() == QProcess::NotRunning || !child.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    qWarning() << "stand-in brain did not report listening; output:" << output;
    return false;
}

void StandInBrain::stop()
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.kill();
    // Waits for the exit, so that the child is gone before the process object is destroyed or
    // started again.
    child.waitForFinished(5000);
}

QString StandInBrain::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(listeningPort);
}

QString StandInBrain::scenarioPath() const
{
    return dir.filePath(QStringLiteral("scenario.json"));
}

void StandInBrain::setScenario(QJsonObject next)
{
    // A log path set by the test wins. The default is stored in the scenario itself, because
    // requests and clearRequests look it up there.
    if (!next.contains(QStringLiteral("log")))
        next.insert(QStringLiteral("log"), dir.filePath(QStringLiteral("requests.jsonl")));
    scenario = next;
    if (!writeScenario(scenarioPath(), scenario))
        qWarning() << "could not write the stand-in brain's scenario" << scenarioPath();
}

void StandInBrain::setRoute(const QString& route, const QJsonValue& answers)
{
    QJsonObject next = scenario;
    QJsonObject routes = next.value(QStringLiteral("routes")).toObject();
    // Replaces the answers of this route alone; the other routes and settings are carried over
    // from the current scenario.
    routes.insert(route, answers);
    next.insert(QStringLiteral("routes"), routes);
    setScenario(next);
}

void StandInBrain::setAuth(const QString& mode)
{
    QJsonObject next = scenario;
    next.insert(QStringLiteral("auth"), mode);
    setScenario(next);
}

QList<QJsonObject> StandInBrain::requests() const
{
    QFile file(scenario.value(QStringLiteral("log")).toString());
    // A log that cannot be opened, such as one not created yet, reads as no requests.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> out;
    // Each line holds one JSON object. Blank lines are skipped, but a line that does not parse
    // still adds an empty object.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

void StandInBrain::clearRequests()
{
    QFile::remove(scenario.value(QStringLiteral("log")).toString());
}
