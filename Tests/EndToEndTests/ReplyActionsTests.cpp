// SPDX-License-Identifier: Apache-2.0

// The `zorvik` executable of this build acting on another application's window: a typed question's answer types
// into the focused text field of a helper program, and the same answer's window-closing key is held back and
// the user is told why — the helper's window is still there, its text intact.
#include "Support/EndToEnd/ZorvikUser.h"
#include "TargetProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

QString parseJsonText(const QString& json)
{
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0).toString();
}

} // namespace

class ReplyActionsTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    TargetProcess target;
    QString targetWindow;
    QTemporaryDir scratch;

    // The helper's text field, as the helper itself reads it; empty when it did not answer.
    std::optional<QString> fieldText()
    {
        target.send(QStringLiteral("text"));
        const QString line = target.take(QStringLiteral("text "), ZorvikUser::turnWait);
        if (line.isEmpty())
            return std::nullopt;
        return parseJsonText(line.mid(5));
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
            qWarning().noquote() << "zorvik's output:\n"
                                 << user->log() << "\nthe helper's lines:\n"
                                 << target.pending().join(u'\n');
    }

    void cleanupTestCase()
    {
        target.send(QStringLiteral("quit"));
        target.process().waitForFinished(10000);
    }

    // The answer to a typed question types into the helper's field, which has the keyboard by then, and then
    // asks for Alt+F4: that key is refused, nothing closes, and the refusal is spoken.
    void anAnswerTypesIntoAnotherAppAndItsClosingKeyIsRefused()
    {
        const QString typed = QStringLiteral("Meeting moved to 3pm, room B");
        const QString released = scratch.filePath(QStringLiteral("release-reply"));
        const QJsonArray actions {
            QJsonObject {{"kind", "type"}, {"text", typed}}, QJsonObject {{"kind", "key"}, {"combo", "alt+f4"}}};
        // The answer waits until the helper has the keyboard, as it would after the user went back to it.
        user->setRoute(QStringLiteral("POST /command"),
            QJsonObject {{"hold", released},
                {"json",
                    QJsonObject {{"reply", "Writing it down"}, {"state", "acting"}, {"actions", actions},
                        {"points", QJsonArray()}, {"spoken", false}}}});

        const QString question = QStringLiteral("note that the meeting moved");
        QVERIFY(user->ask(question, ZorvikUser::startWait));
        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/command"), question));
        user->moveTo(QPoint(900, 600)); // the panel closes again

        // The helper's window, given the keyboard through the window manager, its field focused.
        QVERIFY(target.start(QStringLiteral(ACTION_TARGET)));
        const QStringList ready = target.take(QStringLiteral("ready "), ZorvikUser::startWait).split(u' ');
        QCOMPARE(ready.size(), 3);
        targetWindow = ready[1];
        // A busy helper may not have heard yet that its window has the keyboard: then both are tried again.
        QVERIFY(ZorvikUser::waitUntil(
            [&] {
                if (QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", "--sync", targetWindow}) != 0)
                    return false;
                target.send(QStringLiteral("focus field"));
                return target.take(QStringLiteral("focused field"), ZorvikUser::turnWait)
                    == QStringLiteral("focused field 1");
            },
            ZorvikUser::turnWait));
        QCOMPARE(fieldText().value_or(QStringLiteral("(no answer)")), QString());

        const qsizetype spoken = user->requests(QStringLiteral("POST"), QStringLiteral("/speech")).size();
        QFile release(released);
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.close();

        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/speech"),
            QStringLiteral("alt+f4 is destructive — confirm before I press it"), spoken));
        std::optional<QString> text;
        QVERIFY(ZorvikUser::waitUntil(
            [&] {
                text = fieldText();
                return text == typed;
            },
            ZorvikUser::turnWait));
        // Nothing closed the helper's window.
        QCOMPARE(target.process().state(), QProcess::Running);
        QTest::qWait(2000);
        QCOMPARE(target.process().state(), QProcess::Running);
        QCOMPARE(fieldText().value_or(QStringLiteral("(no answer)")), typed);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"getwindowname", targetWindow}), 0);
    }
};

QTEST_GUILESS_MAIN(ReplyActionsTests)
#include "ReplyActionsTests.moc"
