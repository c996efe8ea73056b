// SPDX-License-Identifier: Apache-2.0

// The `zorvik` executable of this build on a desktop with workspaces, looked at as its user sees it: a guide
// point in the brain's reply takes the overlay cursor's orb to it and back to trailing the pointer; switching
// workspace keeps the dashboard and the orb on screen; and before any of it, while no page has been shown, the
// process holds no OpenGL driver. One app serves all, in order.
#include "Support/EndToEnd/ZorvikUser.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Where the brain points, away from the panel, the dashboard and the pointer's own place.
const QPoint guidePoint(1050, 500);
// Where the user leaves the pointer; the trailing orb sits 14 points right of and below it.
const QPoint restingPointer(200, 600);
const QPoint trailOffset(14, 14);

// The orb's amber, shaded: warm and clearly not the desktop beneath.
bool isAmber(QColor c)
{
    return c.red() > 200 && c.green() > 110 && c.green() < 215 && c.blue() < 150;
}

// The OpenGL driver's files (Mesa's drivers, and the compiler its software renderer brings) mapped into a process.
QStringList graphicsDriverFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(maps unreadable)")};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        const QString path = slash < 0 ? QString() : QString::fromUtf8(line.mid(slash));
        if ((path.endsWith(u"_dri.so") || path.contains(u"/libgallium") || path.contains(u"/libLLVM"))
            && !found.contains(path))
            found.append(path);
    }
    return found;
}

// How many pixels of a square `radius` points around `centre` show the orb's amber, on the screen now.
int amberAround(const QPoint& centre, int radius)
{
    const QImage shot = ZorvikUser::screenshot();
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x)
            if (shot.valid(x, y) && isAmber(shot.pixelColor(x, y)))
                ++count;
    return count;
}

// The orb (22 points wide) is drawn there: most of its middle is amber.
bool orbAt(const QPoint& centre)
{
    return amberAround(centre, 3) >= 25;
}

QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A CARDINAL property of a window (or the root) as xprop shows it; nothing when it is not set.
std::optional<quint32> cardinal(const QString& window, const char* property)
{
    const QStringList target
        = window.isEmpty() ? QStringList {QStringLiteral("-root")} : QStringList {QStringLiteral("-id"), window};
    static const QRegularExpression value(QStringLiteral(R"(= (\d+))"));
    const QRegularExpressionMatch match
        = value.match(output(QStringLiteral("xprop"), target + QStringList {QString::fromLatin1(property)}));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toUInt();
}

bool viewable(const QString& window)
{
    return output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains(u"IsViewable");
}

// The app's windows that the window manager places on workspaces (they carry _NET_WM_DESKTOP) and that are
// showing now, with the workspace each is on.
QMap<QString, quint32> managedShowing(qint64 pid)
{
    QMap<QString, quint32> windows;
    const QString ids = output(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), QString()});
    for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        // Only the app's own: the tray host's panel holds the app's icon and may be found with it.
        const QString names = output(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_CLASS")});
        if (!names.contains(QStringLiteral("= \"zorvik\"")))
            continue;
        const std::optional<quint32> desktop = cardinal(id, "_NET_WM_DESKTOP");
        if (desktop && viewable(id))
            windows.insert(id, *desktop);
    }
    return windows;
}

} // namespace

class DesktopPresenceTests : public QObject {
    Q_OBJECT

    ZorvikUser user;

private Q_SLOTS:
    void initTestCase()
    {
        ZorvikUser::Options options;
        const QJsonObject point {{"screen_x", guidePoint.x()}, {"screen_y", guidePoint.y()}, {"label", "Save"}};
        options.routes[QStringLiteral("POST /command")] = QJsonObject {{"json",
            QJsonObject {{"reply", "There it is"}, {"state", "speaking"}, {"actions", QJsonArray()},
                {"points", QJsonArray {point}}, {"spoken", false}}}};
        QVERIFY(user.start(options));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "zorvik's output:\n" << user.log();
    }

    // The web engine brings its OpenGL context (and with it the whole driver) up with the first web view; the
    // dashboard, the orb and the tray icon are no web views.
    void noGraphicsDriverBeforeAPageIsShown()
    {
        QVERIFY2(ZorvikUser::waitUntil([] { return ZorvikUser::trayIcon().has_value(); }, ZorvikUser::startWait),
            "the tray icon does not show");
        QCOMPARE(graphicsDriverFiles(user.pid()), QStringList());
    }

    // A question typed into the ask field, answered with a guide point: the orb leaves the pointer, shows at
    // the point, and comes back to trailing the pointer once it has dwelt there.
    void theOrbFliesToAGuidePointAndBack()
    {
        user.moveTo(restingPointer);
        QVERIFY2(ZorvikUser::waitUntil([] { return orbAt(restingPointer + trailOffset); }, ZorvikUser::startWait),
            "the orb does not trail the pointer");
        QCOMPARE(amberAround(guidePoint, 15), 0);

        const qsizetype commands = user.requests(QStringLiteral("POST"), QStringLiteral("/command")).size();
        QVERIFY(user.ask(QStringLiteral("where do I save")));
        user.moveTo(restingPointer); // the panel closes again; the pointer stays well away from the point
        QVERIFY(user.waitForText(
            QStringLiteral("POST"), QStringLiteral("/command"), QStringLiteral("where do I save"), commands));

        QVERIFY2(ZorvikUser::waitUntil([] { return orbAt(guidePoint); }, ZorvikUser::turnWait),
            "the orb never showed at the guide point");
        QVERIFY2(ZorvikUser::waitUntil(
                     [] { return amberAround(guidePoint, 15) == 0 && orbAt(restingPointer + trailOffset); },
                     ZorvikUser::turnWait),
            "the orb did not come back to the pointer");
    }

    // Openbox's four workspaces: on each one the app's dashboard (on every workspace, _NET_WM_DESKTOP
    // 0xFFFFFFFF) still shows, and so does the orb beside the pointer.
    void theDashboardAndTheOrbAreOnEveryWorkspace()
    {
        QMap<QString, quint32> showing;
        QVERIFY2(ZorvikUser::waitUntil(
                     [&] { return !(showing = managedShowing(user.pid())).isEmpty(); }, ZorvikUser::startWait),
            "none of the app's windows shows");
        for (auto it = showing.cbegin(); it != showing.cend(); ++it)
            QVERIFY2(it.value() == 0xFFFFFFFFu,
                qPrintable(it.key() + QStringLiteral(" is on workspace ") + QString::number(it.value())));

        int step = 0;
        for (const quint32 workspace : {2u, 1u, 3u, 0u}) {
            const QString name = QStringLiteral("workspace %1").arg(workspace);
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"set_desktop", QString::number(workspace)}), 0);
            QVERIFY2(ZorvikUser::waitUntil(
                         [&] { return cardinal({}, "_NET_CURRENT_DESKTOP") == workspace; }, ZorvikUser::turnWait),
                qPrintable(name));
            QVERIFY2(ZorvikUser::waitUntil(
                         [&] { return managedShowing(user.pid()).keys() == showing.keys(); }, ZorvikUser::turnWait),
                qPrintable(name + QStringLiteral(": the app's windows are not all showing")));
            // The orb follows the pointer to a new place on this workspace.
            const QPoint pointer = restingPointer + QPoint(60, -40) * ++step;
            user.moveTo(pointer);
            QVERIFY2(ZorvikUser::waitUntil([&] { return orbAt(pointer + trailOffset); }, ZorvikUser::turnWait),
                qPrintable(name + QStringLiteral(": the orb does not show")));
        }
    }
};

QTEST_GUILESS_MAIN(DesktopPresenceTests)
#include "DesktopPresenceTests.moc"
