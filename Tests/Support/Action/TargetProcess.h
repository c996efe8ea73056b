// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QProcess>
#include <QStringList>

#include <memory>

// A helper program driven by the integration tests: started, fed command lines, its output lines
// collected. It is killed when the object goes.
class TargetProcess {
public:
    TargetProcess();
    ~TargetProcess();

    bool start(const QString& program, const QStringList& arguments = {});
    void send(const QString& line);
    // The first line starting with `prefix` that arrived since the last `take` (or start), waiting for it
    // up to `timeoutMs`; empty when none came. The line and those before it are consumed.
    QString take(const QString& prefix, int timeoutMs = 10000);
    // Every line received and not consumed yet.
    QStringList pending() const { return lines; }
    void clear() { lines.clear(); }

    QProcess& process() { return *child; }
    qint64 pid() const { return child->processId(); }

private:
    std::unique_ptr<QProcess> child;
    QByteArray buffer;
    QStringList lines;
};
