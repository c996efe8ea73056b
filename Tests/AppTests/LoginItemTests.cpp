// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/LoginItem.h"
#include "ZorvikKit/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads the entry back from disk, so the checks see what was written and not what the item
// believes. A missing or unreadable file gives an empty string, on which a "does not contain"
// check passes by itself; pair such a check with one for expected text.
QString entryOf(const LoginItem& item)
{
    QFile file(item.path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Each test hands LoginItem a folder of its own under a temporary directory, so the user's real
// autostart folder stays untouched. setEnabled returns the state that holds afterwards, not
// success: after setEnabled(false) the expected answer is false.
class LoginItemTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two layers of escaping stack up. Quoting puts a backslash before a dollar, quote, backtick
    // or backslash, and the desktop file's string rules then double that backslash.
    void execLineQuotesThePath_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/zorvik/zorvik"
                               << "\"/opt/zorvik/zorvik\"";
        QTest::newRow("blank") << "/home/a b/zorvik"
                               << "\"/home/a b/zorvik\"";
        QTest::newRow("dollar and quote") << "/x/$HOME\"/z"
                                          << "\"/x/\\\\$HOME\\\\\"/z\"";
        // One backslash becomes two by quoting and four by the string rules.
        QTest::newRow("backslash") << "/x\\y"
                                   << "\"/x\\\\\\\\y\"";
        QTest::newRow("backtick") << "/x/`id`"
                                  << "\"/x/\\\\`id\\\\`\"";
        // A percent sign starts a field code in an Exec line, so a literal one is doubled.
        QTest::newRow("percent") << "/x/100%/z"
                                 << "\"/x/100%%/z\"";
    }

    void execLineQuotesThePath()
    {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        QCOMPARE(LoginItem::quotedExec(executable), exec);
        // The line break on each side pins Exec= to a whole line of its own, with nothing before
        // or after it.
        QVERIFY(LoginItem::entryText(executable).contains(QStringLiteral("\nExec=") + exec + u'\n'));
    }

    void entryCannotBreakOutOfItsLine()
    {
        // A raw line break in the path would start a second key, here one that switches the entry
        // off.
        const QString text = LoginItem::entryText(QStringLiteral("/x\nHidden=true"));
        QVERIFY(!text.contains(QStringLiteral("\nHidden=true")));
    }

    void registersAndUnregisters()
    {
        QTemporaryDir home;
        // The autostart folder does not exist yet, so registering has to create it first.
        LoginItem item(home.filePath(QStringLiteral("autostart")), QStringLiteral("/opt/zorvik/zorvik"));
        QVERIFY(!item.isEnabled());

        QVERIFY(item.setEnabled(true));
        const QString text = entryOf(item);
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("Exec=\"/opt/zorvik/zorvik\"\n")));

        QVERIFY(!item.setEnabled(false));
        QVERIFY(!QFile::exists(item.path()));
        // Unregistering what is not registered is no failure.
        Log::Capture log;
        QVERIFY(!item.setEnabled(false));
        QVERIFY(log.lines().isEmpty());
    }

    // An entry another copy of Zorvik left (a build folder's, say) does not count as this one's: registering
    // replaces it with this executable's path, and turning it off removes it.
    void entryOfAnotherCopyIsReplaced()
    {
        QTemporaryDir folder;
        // Both items share one folder and one entry file, and differ only in the executable.
        LoginItem buildFolder(folder.path(), QStringLiteral("/home/dev/zorvik/build/debug/Sources/ZorvikApp/zorvik"));
        QVERIFY(buildFolder.setEnabled(true));

        LoginItem installed(folder.path(), QStringLiteral("/usr/bin/zorvik"));
        QVERIFY(!installed.isEnabled());
        QVERIFY(installed.setEnabled(true));
        const QString text = entryOf(installed);
        QVERIFY(text.contains(QStringLiteral("\nExec=\"/usr/bin/zorvik\"\n")));
        QVERIFY(!text.contains(QStringLiteral("build/debug")));
        // The file still exists here, so isEnabled has to compare the executable and not just look
        // for the file.
        QVERIFY(!buildFolder.isEnabled());

        QVERIFY(!installed.setEnabled(false));
        QVERIFY(!QFile::exists(installed.path()));
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void hiddenEntryIsNotRegistered()
    {
        QTemporaryDir folder;
        LoginItem item(folder.path(), QStringLiteral("/opt/zorvik/zorvik"));
        QFile file(item.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The Exec line matches this item, which leaves Hidden=true as the reason to report it as
        // off.
        file.write("[Desktop Entry]\nType=Application\nExec=\"/opt/zorvik/zorvik\"\nHidden=true\n");
        file.close();
        QVERIFY(!item.isEnabled());
    }

    void failedRegistrationIsLoggedAndReportsTheRealState()
    {
        QTemporaryDir home;
        // A file where the autostart folder should be: the folder cannot be made.
        QFile blocker(home.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LoginItem item(blocker.fileName(), QStringLiteral("/opt/zorvik/zorvik"));

        // The capture has to start before setEnabled, or the failure line would be missed.
        Log::Capture log;
        QVERIFY(!item.setEnabled(true));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp][login-item] register failed: ")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(LoginItemTests)
#include "LoginItemTests.moc"
