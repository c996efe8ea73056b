// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The release application as a user runs it, for benchmarks: in a home of its own where onboarding is done, with
// the stand-in brain as its brain. Stopped when destroyed.
class BenchApp {
public:
    // `env` adds to (or, with an empty value, removes from) the launch environment. The application's log goes
    // to `logFile`, else to the benchmark's standard error.
    explicit BenchApp(const QProcessEnvironment& env = {}, const QString& logFile = {});
    ~BenchApp();
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    // False (and a line on standard error) when the home cannot be made or the application does not start.
    bool start();
    qint64 pid() const;

private:
    QTemporaryDir home;
    QProcessEnvironment extra;
    QString logFile;
    QProcess app;
};

double median(std::vector<double> values);
