// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// The stand-in brain of Tests/Fixtures/brain, run as a real child process ("python3 -m app.bridge_server" from
// that folder) on a free loopback port, with a scenario file and a request log in a temporary folder. The
// scenario's grammar is described at the top of app/bridge_server.py.
class StandInBrain {
public:
    static constexpr const char* scenarioVariable = "BRAIN_FIXTURE_SCENARIO";

    // The folder to start the stand-in from (it holds app/bridge_server.py).
    static QString fixtureFolder();
    // Writes a scenario file atomically, so a running stand-in never reads half of it.
    static bool writeScenario(const QString& path, const QJsonObject& scenario);
    // The environment the stand-in needs: port (0 picks a free one), token and scenario file.
    static QProcessEnvironment environment(quint16 port, const QString& token, const QString& scenarioPath);

    // `token` is the bearer token the stand-in accepts; this launch's session token unless said otherwise.
    explicit StandInBrain(QString token = {});
    ~StandInBrain();
    StandInBrain(const StandInBrain&) = delete;
    StandInBrain& operator=(const StandInBrain&) = delete;

    // Starts the process and waits until it listens (at most 15 s). False, with a warning, when it did not.
    bool start(const QJsonObject& scenario = {});
    void stop();

    quint16 port() const { return listeningPort; }
    QString baseUrl() const;
    QString folder() const { return dir.path(); }
    QString scenarioPath() const;
    QProcess& process() { return child; }

    // Replaces the scenario; the next request reads it. The request log stays wherever the scenario does not
    // say otherwise.
    void setScenario(QJsonObject scenario);
    // Scripts one route ("GET /state", "POST /command", …) with one answer or a list of answers, keeping
    // the rest of the current scenario.
    void setRoute(const QString& route, const QJsonValue& answers);
    void setAuth(const QString& mode);

    // Every request logged since the last clear, oldest first.
    QList<QJsonObject> requests() const;
    void clearRequests();

private:
    QString token;
    QTemporaryDir dir;
    QProcess child;
    QJsonObject scenario;
    quint16 listeningPort = 0;
};
