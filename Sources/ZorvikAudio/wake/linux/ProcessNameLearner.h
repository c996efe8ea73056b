// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/WakeClassifiers.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Learns a name with the zorvik-wake-learn tool, as a process of its own at a low priority: minutes of two busy
// threads that must not slow the desktop, hundreds of megabytes that go back to the system when it ends, and
// nothing of it in the application if it fails. The tool's "progress F" lines are the learning's progress;
// cancelling kills it.
class ProcessNameLearner final : public WakeClassifiers::Learner {
public:
    struct Setup {
        QString program; // the tool
        QString models; // the speech models' folder
        QString bank; // the negative bank
        QString synthesizer = QStringLiteral("espeak-ng"); // what the tool speaks with, which must be there
        // How much nicer than the application the tool runs (0 to 19).
        int niceness = 15;
    };

    explicit ProcessNameLearner(Setup setup);
    ~ProcessNameLearner() override;

    // Where the tool is: beside an installed application (<prefix>/lib/zorvik) when it is there, else where the
    // build put it.
    static QString locateProgram();

    QString unavailableReason() const override;
    std::unique_ptr<Learning> learn(const QString& name, const QString& path, Progress progress, Done done) override;

private:
    struct Run;
    class Handle;
    static void supervise(const std::shared_ptr<Run>& run, const QStringList& arguments);

    const Setup setup;
    std::mutex lock;
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> runs;
};
