// SPDX-License-Identifier: Apache-2.0

// 1000 characters into a focused Qt line edit of another process, once by writing its value through
// accessibility and once as key events. Prints both times, then the key events' rate as the last line.
// Run it inside a desktop session: ./dev bench typing
#include "RecordingCursor.h"
#include "TargetProcess.h"
#include "ZorvikAction/SystemActor.h"
#include "ZorvikAction/linux/X11ActionPlatform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

QString fieldText(TargetProcess& target)
{
    target.send(QStringLiteral("text"));
    const QString json = target.take(QStringLiteral("text ")).mid(5);
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0).toString();
}

bool prepare(TargetProcess& target, const QString& window)
{
    target.send(QStringLiteral("clear"));
    if (target.take(QStringLiteral("cleared")).isEmpty())
        return false;
    if (QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", window}) != 0)
        return false;
    target.send(QStringLiteral("focus field"));
    return target.take(QStringLiteral("focused field")) == QStringLiteral("focused field 1");
}

int fail(const char* why)
{
    std::fprintf(stderr, "typing: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog, 0123456789! ");
    QString text;
    while (text.size() < 1000)
        text += sentence;
    text.truncate(1000);

    auto accessibility = AtspiSession::start();
    if (!accessibility->isAvailable())
        return fail("no accessibility bus");
    SystemActor actor(std::make_shared<RecordingCursor>(), X11ActionPlatform::create(accessibility));

    TargetProcess target;
    if (!target.start(QStringLiteral(ACTION_TARGET)))
        return fail("the target window did not start");
    const QStringList ready = target.take(QStringLiteral("ready ")).split(u' ');
    if (ready.size() != 3)
        return fail("the target window did not show");
    const QString window = ready[1];

    // Value write: finding the focused field, writing it and reading it back.
    if (!prepare(target, window))
        return fail("could not focus the field");
    QElapsedTimer timer;
    timer.start();
    const ActionOutcome written = actor.insertTextIntoFocusedField(text);
    const double writeMs = timer.nsecsElapsed() / 1e6;
    if (!written.detail.startsWith(QStringLiteral("wrote 1000 chars")) || fieldText(target) != text)
        return fail(qPrintable(QStringLiteral("the value write did not land: ") + written.detail));

    // Key events: until the field holds the whole text.
    if (!prepare(target, window))
        return fail("could not focus the field");
    timer.restart();
    const ActionOutcome typed = actor.typeText(text);
    const double postedMs = timer.nsecsElapsed() / 1e6;
    if (!typed.ok)
        return fail(qPrintable(typed.detail));
    while (fieldText(target) != text) {
        if (timer.elapsed() > 60000)
            return fail("the key events did not all arrive");
    }
    const double keysMs = timer.nsecsElapsed() / 1e6;

    target.send(QStringLiteral("quit"));
    target.process().waitForFinished(5000);

    std::printf("value_write_ms %.1f (goal <= 50)\n", writeMs);
    std::printf("keys_posted_ms %.1f\n", postedMs);
    std::printf("keys_received_ms %.1f\n", keysMs);
    std::printf("keys_chars_per_second %.0f\n", 1000.0 / (keysMs / 1000.0));
    return 0;
}
