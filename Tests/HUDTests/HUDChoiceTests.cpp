// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/HUDChoice.h"
#include "ZorvikHUD/VoiceHUD.h"

#include <QTest>

#include <cmath>
#include <limits>

// Checks how two environment variables switch parts of the HUD off, and how a voice level is
// brought into the range 0 to 1. Each switch is on by default and goes off only for a few known
// words. The tests pass in environments they build themselves, so the settings of the machine have
// no effect, and both subjects are called as static functions without creating a HUD.
class HUDChoiceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void switches_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<bool>("on");

        // A missing variable and an empty one both leave the switch on.
        QTest::newRow("unset") << std::optional<QString>() << true;
        QTest::newRow("empty") << std::optional<QString>("") << true;
        QTest::newRow("0") << std::optional<QString>("0") << false;
        QTest::newRow("off") << std::optional<QString>("off") << false;
        QTest::newRow("no") << std::optional<QString>("no") << false;
        QTest::newRow("false") << std::optional<QString>("false") << false;
        // Surrounding whitespace and capitals are ignored: " OFF\n" is read as "off".
        QTest::newRow("OFF padded") << std::optional<QString>(" OFF\n") << false;
        QTest::newRow("False") << std::optional<QString>("False") << false;
        QTest::newRow("tabbed no") << std::optional<QString>("\tNo\r\n") << false;
        // The whole word must match, so "00" is not "0", and a blank inside a word is not removed.
        QTest::newRow("00") << std::optional<QString>("00") << true;
        QTest::newRow("disabled") << std::optional<QString>("disabled") << true;
        QTest::newRow("1") << std::optional<QString>("1") << true;
        QTest::newRow("inner blank") << std::optional<QString>("o ff") << true;
    }

    void switches()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(bool, on);

        for (const QString& name : {QStringLiteral("HALVO_NATIVE_HUD"), QStringLiteral("HALVO_NOTCH_DASHBOARD")}) {
            // A new environment for each name, so the value set for one switch cannot reach the
            // other.
            QProcessEnvironment env;
            env.insert(QStringLiteral("UNRELATED"), QStringLiteral("0"));
            // The variable is left out for the unset row, which keeps that row distinct from the
            // empty one.
            if (value)
                env.insert(name, *value);
            const bool native = HUDChoice::isNative(env);
            const bool dashboard = HUDChoice::wantsNotchDashboard(env);
            // Each switch reads only its own variable.
            QCOMPARE(name == u"HALVO_NATIVE_HUD" ? native : dashboard, on);
            // The other variable is absent here, so its switch must be on even when this row turns
            // the named one off.
            QCOMPARE(name == u"HALVO_NATIVE_HUD" ? dashboard : native, true);
        }
    }

    void levelsAreClamped_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("clamped");

        QTest::newRow("inside") << 0.4 << 0.4;
        QTest::newRow("above") << 1.7 << 1.0;
        QTest::newRow("below") << -0.2 << 0.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0;
        // NaN fails every ordered comparison, so a plain clamp would hand it back; it has to
        // become 0.
        QTest::newRow("not a number") << std::nan("") << 0.0;
    }

    void levelsAreClamped()
    {
        QFETCH(double, value);
        QFETCH(double, clamped);
        QCOMPARE(VoiceHUD::clampedLevel(value), clamped);
    }
};

QTEST_GUILESS_MAIN(HUDChoiceTests)
#include "HUDChoiceTests.moc"
