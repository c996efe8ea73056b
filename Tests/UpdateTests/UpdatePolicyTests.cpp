// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/UpdatePolicy.h"

#include <QTest>

using Appcast::Item;
using UpdateCheck::Result;

namespace {

// A fixed moment in UTC keeps the ages in the rows exact to the second, whatever the machine's
// clock or time zone.
const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

} // namespace

// Checks the two decisions of UpdatePolicy separately: whether a check is due, and whether its
// result deserves an announcement. Both are asked of a policy with an interval of 86400 seconds,
// one day.
class UpdatePolicyTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first launch never checks, however old the last check is. After that the limit is
    // inclusive: an age of 86400 seconds is due, 86399 is not.
    void shouldCheck_data()
    {
        QTest::addColumn<std::optional<QDateTime>>("lastCheck");
        QTest::addColumn<bool>("isFirstLaunch");
        QTest::addColumn<bool>("expected");

        QTest::newRow("first launch, never checked") << std::optional<QDateTime>() << true << false;
        QTest::newRow("first launch, checked long ago") << std::optional(now.addDays(-30)) << true << false;
        QTest::newRow("never checked") << std::optional<QDateTime>() << false << true;
        QTest::newRow("exactly a day ago") << std::optional(now.addSecs(-86400)) << false << true;
        QTest::newRow("a second less than a day ago") << std::optional(now.addSecs(-86399)) << false << false;
        QTest::newRow("23 hours ago") << std::optional(now.addSecs(-23 * 3600)) << false << false;
        QTest::newRow("just now") << std::optional(now) << false << false;
        // The age here is -3600 seconds, which a simple comparison with the interval would call
        // too recent. A last check in the future must count as due, or a clock that was once set
        // ahead could hold back checks for a long time.
        QTest::newRow("an hour in the future") << std::optional(now.addSecs(3600)) << false << true;
        QTest::newRow("a year ago") << std::optional(now.addYears(-1)) << false << true;
    }

    void shouldCheck()
    {
        QFETCH(std::optional<QDateTime>, lastCheck);
        QFETCH(bool, isFirstLaunch);
        QFETCH(bool, expected);
        QCOMPARE(UpdatePolicy(86400).shouldCheck(lastCheck, isFirstLaunch, now), expected);
    }

    // A skip covers the skipped version and everything older, so 46 is announced after skipping 45
    // but not after skipping 46 or 47.
    void shouldAnnounce_data()
    {
        QTest::addColumn<Result>("result");
        QTest::addColumn<std::optional<QString>>("skipped");
        QTest::addColumn<bool>("expected");

        const Result build46 = Result::updateAvailable({"2.0", "46", {}, {}, {}});
        const Result short21 = Result::updateAvailable({"2.1", "", {}, {}, {}});
        QTest::newRow("nothing skipped") << build46 << std::optional<QString>() << true;
        QTest::newRow("empty skip") << build46 << std::optional(QString()) << true;
        QTest::newRow("the skipped build") << build46 << std::optional(QStringLiteral("46")) << false;
        QTest::newRow("older skipped build") << build46 << std::optional(QStringLiteral("45")) << true;
        QTest::newRow("newer skipped build") << build46 << std::optional(QStringLiteral("47")) << false;
        // Without a build the short version is compared, and by version order, not as text: 2.1
        // equals 2.1.0, so it stays skipped.
        QTest::newRow("skipped short version") << short21 << std::optional(QStringLiteral("2.1.0")) << false;
        // Nothing is skipped in this row or the next, so the kind of result alone decides against
        // announcing.
        QTest::newRow("up to date") << Result::upToDate() << std::optional<QString>() << false;
        QTest::newRow("unknown") << Result::unknown() << std::optional<QString>() << false;
    }

    void shouldAnnounce()
    {
        QFETCH(Result, result);
        QFETCH(std::optional<QString>, skipped);
        QFETCH(bool, expected);
        QCOMPARE(UpdatePolicy(86400).shouldAnnounce(result, skipped), expected);
    }
};

QTEST_GUILESS_MAIN(UpdatePolicyTests)
#include "UpdatePolicyTests.moc"
