// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/BrainLocator.h"

#include <QSet>
#include <QTest>

namespace {

using Source = BrainLocation::Source;

// None of these paths has to exist, because the test answers every file question itself. The
// constants are initialized in the order they are written, so a base path must stay above those
// built from it.
const QString resources = QStringLiteral("/opt/zorvik/share/zorvik");
const QString bundleBrain = resources + QStringLiteral("/brain");
const QString bundlePython = resources + QStringLiteral("/python/bin/python3");
const QString appSupport = QStringLiteral("/home/ada/.local/share/Zorvik");
const QString appSupportBrain = appSupport + QStringLiteral("/brain");
const QString appSupportPython = appSupport + QStringLiteral("/python/bin/python3");
const QString devRoot = QStringLiteral("/src/zorvik/brain");
const QString cwd = QStringLiteral("/home/ada/work");
const QString usrBin = QStringLiteral("/usr/bin/python3");
const QString usrLocal = QStringLiteral("/usr/local/bin/python3");
// Blanks, quotes and command substitution in one name: it has to come back unchanged, as plain
// text.
const QString oddFolder = QStringLiteral("/tmp/my brain $(touch pwned); `id` 'q'");

// The file whose presence makes a folder count as a brain; rows list it under files to say that
// the folder holds one.
QString marker(const QString& folder)
{
    return folder + QStringLiteral("/app/bridge_server.py");
}

QString venv(const QString& folder)
{
    return folder + QStringLiteral("/.venv/bin/python");
}

// Which optional places the running system names.
constexpr int noPlace = 0;
// Separate bits, so a row can combine them: support | dev is 6, and all three make 7. The test
// reads them back with &.
constexpr int bundle = 1;
constexpr int support = 2;
constexpr int dev = 4;

} // namespace

// Checks the choice of brain folder and Python interpreter as a pure function of the given facts.
// Each row of locate_data describes an imaginary machine and the expected answer; locate turns it
// into a Facts value with file checks that look in the row's lists, then compares the result. The
// remaining tests cover what a BrainLocation says about itself: its problem text, its log line and
// the names of its sources.
class BrainLocatorTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first five columns are the input, the rest the expected answer. A path under files
    // exists but can't be run; one under executables does both. The two halves of the answer are
    // chosen separately, so each has its own source and its own flag for whether it was really
    // found.
    void locate_data()
    {
        QTest::addColumn<bool>("signedBuild");
        QTest::addColumn<int>("places");
        QTest::addColumn<QStringList>("env"); // NAME=value
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("executables");
        QTest::addColumn<QString>("repoRoot");
        QTest::addColumn<Source>("repoSource");
        QTest::addColumn<bool>("brainFound");
        QTest::addColumn<QString>("python");
        QTest::addColumn<Source>("pythonSource");
        QTest::addColumn<bool>("pythonRunnable");

        const int all = bundle | support | dev;
        // Valid only in rows that also list the override's marker and interpreter; elsewhere the
        // same two variables point at nothing.
        const QStringList validOverrides {
            QStringLiteral("HALVO_REPO=/home/ada/brain"), QStringLiteral("HALVO_PYTHON=/home/ada/py/bin/python3")};
        const QString overrideRepo = QStringLiteral("/home/ada/brain");
        const QString overridePython = QStringLiteral("/home/ada/py/bin/python3");

        // Application Support is named but holds no marker, so the search goes on to the checkout.
        // That has no venv, which leaves the system interpreter.
        QTest::newRow("development checkout under the system interpreter")
            << false << (support | dev) << QStringList() << QStringList {marker(devRoot)} << QStringList {usrBin}
            << devRoot << Source::devSource << true << usrBin << Source::system << true;
        QTest::newRow("a checkout's own venv beats Application Support and the system")
            << false << (support | dev) << QStringList() << QStringList {marker(devRoot)}
            << QStringList {venv(devRoot), appSupportPython, usrBin} << devRoot << Source::devSource << true
            << venv(devRoot) << Source::venv << true;
        // The bundle folder is named too but has no marker, so Application Support supplies the
        // brain, ahead of the checkout. The interpreter still comes from the bundle, even though
        // the chosen folder has a venv of its own.
        QTest::newRow("Application Support brain under the bundle's interpreter")
            << false << all << QStringList() << QStringList {marker(appSupportBrain), marker(devRoot)}
            << QStringList {bundlePython, venv(appSupportBrain), usrBin} << appSupportBrain << Source::appSupport
            << true << bundlePython << Source::bundle << true;
        // Both system interpreters can run; the one earlier in systemPythonCandidates is taken,
        // whatever order the row lists them in.
        QTest::newRow("system interpreters in the given order")
            << false << dev << QStringList() << QStringList {marker(devRoot)} << QStringList {usrLocal, usrBin}
            << devRoot << Source::devSource << true << usrLocal << Source::system << true;
        QTest::newRow("the bundle's brain and interpreter win")
            << false << all << validOverrides
            << QStringList {marker(bundleBrain), marker(appSupportBrain), marker(overrideRepo)}
            << QStringList {bundlePython, usrBin, overridePython} << bundleBrain << Source::bundle << true
            << bundlePython << Source::bundle << true;

        // The override folder and interpreter are both usable here, so only the signed flag can
        // explain why they are passed over.
        QTest::newRow("signed build ignores valid overrides")
            << true << (bundle | dev) << validOverrides << QStringList {marker(overrideRepo), marker(devRoot)}
            << QStringList {overridePython, usrBin} << devRoot << Source::devSource << true << usrBin << Source::system
            << true;
        // The same machine as the row above with only the signed flag changed, and now both
        // overrides win.
        QTest::newRow("unsigned build without a bundled brain honours HALVO_REPO")
            << false << (bundle | dev) << validOverrides << QStringList {marker(overrideRepo), marker(devRoot)}
            << QStringList {overridePython, usrBin} << overrideRepo << Source::env << true << overridePython
            << Source::env << true;
        // An empty value must not be taken as a relative path, which would lead to the current
        // directory.
        QTest::newRow("empty HALVO_REPO counts as unset")
            << false << dev << QStringList {QStringLiteral("HALVO_REPO=")} << QStringList {marker(devRoot)}
            << QStringList {usrBin} << devRoot << Source::devSource << true << usrBin << Source::system << true;
        // No brain is bundled and the override has one, yet it isn't used: a bundled interpreter
        // that runs is enough to shut out both variables. With no marker in the remaining folders,
        // the first of them is named and brainFound is false.
        QTest::newRow("a runnable bundled interpreter shuts the overrides out")
            << false << (bundle | dev) << validOverrides << QStringList {marker(overrideRepo)}
            << QStringList {bundlePython, overridePython} << bundleBrain << Source::bundle << false << bundlePython
            << Source::bundle << true;
        // The reverse case: the bundled brain shuts out HALVO_PYTHON as well, so the interpreter
        // comes from the system although the override could run.
        QTest::newRow("a bundled brain shuts the overrides out")
            << false << bundle << validOverrides << QStringList {marker(bundleBrain), marker(overrideRepo)}
            << QStringList {overridePython, usrBin} << bundleBrain << Source::bundle << true << usrBin << Source::system
            << true;
        QTest::newRow("HALVO_PYTHON alone is honoured")
            << false << dev << QStringList {QStringLiteral("HALVO_PYTHON=/home/ada/py/bin/python3")}
            << QStringList {marker(devRoot)} << QStringList {overridePython, usrBin} << devRoot << Source::devSource
            << true << overridePython << Source::env << true;
        // Neither override exists, and they are treated as absent rather than as an error: the
        // folder falls to the checkout and the interpreter to the system.
        QTest::newRow("an override without the brain falls through to the next folder")
            << false << dev << validOverrides << QStringList {marker(devRoot)} << QStringList {usrBin} << devRoot
            << Source::devSource << true << usrBin << Source::system << true;
        // Joined to the current directory without tidying the path, so the .. stays in the
        // expected interpreter: /home/ada/work/../py/bin/python3.
        QTest::newRow("relative overrides are taken from the current directory")
            << false << dev
            << QStringList {QStringLiteral("HALVO_REPO=brain dir"), QStringLiteral("HALVO_PYTHON=../py/bin/python3")}
            << QStringList {marker(cwd + QStringLiteral("/brain dir"))}
            << QStringList {cwd + QStringLiteral("/../py/bin/python3")} << cwd + QStringLiteral("/brain dir")
            << Source::env << true << cwd + QStringLiteral("/../py/bin/python3") << Source::env << true;
        QTest::newRow("blanks and shell characters are only text")
            << false << noPlace << QStringList {QStringLiteral("HALVO_REPO=") + oddFolder}
            << QStringList {marker(oddFolder)} << QStringList {venv(oddFolder)} << oddFolder << Source::env << true
            << venv(oddFolder) << Source::venv << true;

        // Neither the bundle nor the checkout has a marker, so the first candidate is reported
        // with brainFound false. The interpreter is still looked up and found.
        QTest::newRow("signed bundle brain without the marker stays the answer")
            << true << (bundle | dev) << QStringList() << QStringList() << QStringList {usrBin} << bundleBrain
            << Source::bundle << false << usrBin << Source::system << true;
        // The override and /usr/local/bin/python3 exist but can't be run. Existence alone isn't
        // enough for an interpreter, so the search ends at /usr/bin/python3.
        QTest::newRow("non-executable interpreters are passed over")
            << false << dev << QStringList {QStringLiteral("HALVO_PYTHON=/home/ada/py/bin/python3")}
            << QStringList {marker(devRoot), overridePython, usrLocal} << QStringList {usrBin} << devRoot
            << Source::devSource << true << usrBin << Source::system << true;
        // The answer always carries a path, even when nothing can run: the venv of the chosen
        // folder, with pythonRunnable false.
        QTest::newRow("no interpreter anywhere names the chosen folder's venv")
            << false << (support | dev) << QStringList() << QStringList {marker(devRoot)} << QStringList() << devRoot
            << Source::devSource << true << venv(devRoot) << Source::venv << false;
        // Without a bundle, Application Support is the first candidate, and the venv path follows
        // that choice.
        QTest::newRow("nothing anywhere names the first candidate")
            << false << (support | dev) << QStringList() << QStringList() << QStringList() << appSupportBrain
            << Source::appSupport << false << venv(appSupportBrain) << Source::venv << false;
        QTest::newRow("no places at all falls back to the current directory")
            << false << noPlace << QStringList() << QStringList {marker(cwd)} << QStringList {usrBin} << cwd
            << Source::cwd << true << usrBin << Source::system << true;
        // The last resort is returned whether or not it holds a brain; only the flag differs from
        // the row above.
        QTest::newRow("the current directory without a brain")
            << false << noPlace << QStringList() << QStringList() << QStringList() << cwd << Source::cwd << false
            << venv(cwd) << Source::venv << false;
    }

    void locate()
    {
        QFETCH(bool, signedBuild);
        QFETCH(int, places);
        QFETCH(QStringList, env);
        QFETCH(QStringList, files);
        QFETCH(QStringList, executables);

        BrainLocator::Facts facts;
        // Splits at the first equals sign only, so a value may contain more of them. An empty
        // value is still inserted, which the empty HALVO_REPO row depends on.
        for (const QString& entry : env)
            facts.env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        // Folders a row doesn't name keep their default value in Facts, which is how a missing
        // place is expressed.
        if (places & bundle)
            facts.bundleResourceFolder = resources;
        if (places & support)
            facts.appSupportFolder = appSupport;
        if (places & dev)
            facts.devSourceRoot = devRoot;
        // The order is part of the input: /usr/local/bin is tried before /usr/bin.
        facts.systemPythonCandidates = {usrLocal, usrBin};
        facts.isSignedDistribution = signedBuild;
        const QSet<QString> existing(files.begin(), files.end());
        const QSet<QString> runnable(executables.begin(), executables.end());
        QStringList asked;
        // Both checks note each path they are asked about, for the test at the end on what was
        // probed. They refer to locals of this function, so the facts must not be kept after it.
        facts.fileExists = [&](const QString& path) {
            asked.append(path);
            // A runnable file also exists, so rows needn't list interpreters twice.
            return existing.contains(path) || runnable.contains(path);
        };
        facts.isExecutable = [&](const QString& path) {
            asked.append(path);
            return runnable.contains(path);
        };
        facts.currentDirectory = cwd;

        BrainLocation expected;
        // The names and types have to match the columns in locate_data exactly, or QFETCH aborts
        // the test.
        QFETCH(QString, repoRoot);
        QFETCH(Source, repoSource);
        QFETCH(bool, brainFound);
        QFETCH(QString, python);
        QFETCH(Source, pythonSource);
        QFETCH(bool, pythonRunnable);
        expected.repoRoot = repoRoot;
        expected.repoSource = repoSource;
        expected.brainFound = brainFound;
        expected.python = python;
        expected.pythonSource = pythonSource;
        expected.pythonRunnable = pythonRunnable;

        const BrainLocation location = BrainLocator::locate(facts);
        // Field by field first, so a failure names the field that differs. Sources are compared by
        // their text, which makes the message readable.
        QCOMPARE(location.repoRoot, expected.repoRoot);
        QCOMPARE(BrainLocation::rawValue(location.repoSource), BrainLocation::rawValue(expected.repoSource));
        QCOMPARE(location.brainFound, expected.brainFound);
        QCOMPARE(location.python, expected.python);
        QCOMPARE(BrainLocation::rawValue(location.pythonSource), BrainLocation::rawValue(expected.pythonSource));
        QCOMPARE(location.pythonRunnable, expected.pythonRunnable);
        // Checks the type's own equality operator on top of the single fields.
        QVERIFY(location == expected);
        // An override that the rules shut out is never even probed.
        if (signedBuild)
            for (const QString& path : asked)
                QVERIFY2(!path.startsWith(QLatin1String("/home/ada/brain"))
                        && !path.startsWith(QLatin1String("/home/ada/py")),
                    qPrintable(path));
    }

    void problemFollowsTheTwoFlags_data()
    {
        QTest::addColumn<bool>("brainFound");
        QTest::addColumn<bool>("pythonRunnable");
        QTest::addColumn<QString>("problem");
        // Each text names only the remedies for what is missing: both variables here, HALVO_REPO
        // alone without a brain, HALVO_PYTHON alone without an interpreter.
        QTest::newRow("neither") << false << false
                                 << QStringLiteral("Zorvik's brain isn't installed. Install it to "
                                                   "~/.local/share/Zorvik/brain and install python3, or set "
                                                   "HALVO_REPO and HALVO_PYTHON.");
        QTest::newRow("no brain") << false << true
                                  << QStringLiteral("Zorvik's brain files weren't found. Install them to "
                                                    "~/.local/share/Zorvik/brain, or set HALVO_REPO.");
        QTest::newRow("no python") << true << false
                                   << QStringLiteral("Zorvik's Python engine isn't installed. Install python3, or "
                                                     "set HALVO_PYTHON.");
        // The null string stands for no problem at all; the test relies on it being null.
        QTest::newRow("ready") << true << true << QString();
    }

    void problemFollowsTheTwoFlags()
    {
        QFETCH(bool, brainFound);
        QFETCH(bool, pythonRunnable);
        QFETCH(QString, problem);
        BrainLocation location;
        location.brainFound = brainFound;
        location.pythonRunnable = pythonRunnable;
        // An absent problem becomes a null string, which matches the ready row.
        QCOMPARE(location.problem().value_or(QString()), problem);
        // Ready has to mean exactly that there is no problem, so both answers are checked against
        // the same column.
        QCOMPARE(location.isReady(), problem.isNull());
    }

    void describesItselfForLogs()
    {
        BrainLocation location;
        location.repoRoot = QStringLiteral("/src/zorvik/brain");
        location.python = QStringLiteral("/usr/bin/python3");
        // The description holds the interpreter, the module it starts and the folder it runs in.
        QCOMPARE(location.launchDescription(),
            QStringLiteral("/usr/bin/python3 -m app.bridge_server  (cwd: /src/zorvik/brain)"));

        const QStringList raw {QStringLiteral("env"), QStringLiteral("bundle"), QStringLiteral("appSupport"),
            QStringLiteral("devSource"), QStringLiteral("venv"), QStringLiteral("system"), QStringLiteral("cwd")};
        // Each name has to survive the way to a source and back. An unknown name would give an
        // empty optional, and value() would then throw.
        for (const QString& text : raw)
            QCOMPARE(BrainLocation::rawValue(BrainLocation::sourceFromRawValue(text).value()), text);
        // Names are matched with their case, so a capital letter makes this one unknown.
        QCOMPARE(BrainLocation::sourceFromRawValue(QStringLiteral("Bundle")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(BrainLocatorTests)
#include "BrainLocatorTests.moc"
