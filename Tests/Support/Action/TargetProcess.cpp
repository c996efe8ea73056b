// SPDX-License-Identifier: Apache-2.0

#include "TargetProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// Runs a child process and talks to it in lines of UTF-8 text. A handler on the child's standard
// output cuts what arrives into complete lines, and take() searches those while it keeps the
// process and the event loop going.
TargetProcess::TargetProcess()
    : child(std::make_unique<QProcess>())
{
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(child.get(), &QProcess::readyReadStandardOutput, [this] {
        buffer += child->readAllStandardOutput();
        // Output arrives in arbitrary pieces: "rea" followed by "dy\nte" yields the line "ready"
        // and leaves "te" in the buffer until its newline comes.
        for (qsizetype end; (end = buffer.indexOf('\n')) >= 0;) {
            lines.append(QString::fromUtf8(buffer.left(end)));
            buffer.remove(0, end + 1);
        }
    });
}

TargetProcess::~TargetProcess()
{
    if (child->state() != QProcess::NotRunning) {
        child->kill();
        child->waitForFinished(5000);
    }
}

bool TargetProcess::start(const QString& program, const QStringList& arguments)
{
    child->start(program, arguments);
    return child->waitForStarted(10000);
}

void TargetProcess::send(const QString& line)
{
    child->write((line + u'\n').toUtf8());
    child->waitForBytesWritten(1000);
}

QString TargetProcess::take(const QString& prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(prefix)) {
                const QString line = lines[i];
                // A match at index 2 removes three lines; a search without a match removes none.
                lines.remove(0, i + 1);
                return line;
            }
        }
        // Tested after the search, so even a timeout of 0 finds a line that has already been
        // received.
        if (deadline.hasExpired() || child->state() == QProcess::NotRunning)
            return {};
        // Waits in short slices so that the deadline and the child's state are looked at again at
        // least that often when no output comes.
        child->waitForReadyRead(50);
        QCoreApplication::processEvents();
    }
}
