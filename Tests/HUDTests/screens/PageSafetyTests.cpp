// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/NavigationBorder.h"
#include "ZorvikHUD/screens/PageScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Verdict = NavigationBorder::Verdict;

// Pins the text that PageScript writes into scripts for the brain's pages and the verdicts that
// NavigationBorder gives on addresses those pages try to open. The script tests go from single
// values through numbers and names to whole calls, and read some of the output back with Qt's JSON
// parser to show that nothing was lost. The border tests first derive an origin from a base
// address and then pass it to decide() with the address and two flags. Nothing is loaded or run
// here: the tests compare strings and enum values.
Q_DECLARE_METATYPE(Verdict)

// Scripts for the brain's pages and the border of the web views that show them. The live checks (a hostile
// argument run in a real page, refused navigations in a real page) are in ScreenBridgeTests.
class PageSafetyTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected text is what must stand in the script, so it carries one level of escaping for
    // C++ on top of the JSON escaping.
    void valuesAreWrittenAsJson_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain text") << QJsonValue("hello") << "\"hello\"";
        QTest::newRow("quotes and a line break") << QJsonValue("say \"hi\"\n'there'") << "\"say \\\"hi\\\"\\n'there'\"";
        // Single quotes stay as they are, because the literal is enclosed in double quotes and
        // they cannot end it.
        QTest::newRow("breaking out of a call")
            << QJsonValue("'); window.pwned = 1; ('") << "\"'); window.pwned = 1; ('\"";
        // The quote in the value gets a backslash, so the literal runs on to its real end and the
        // rest remains text.
        QTest::newRow("breaking out of a string")
            << QJsonValue("\"); window.pwned = 1; //") << "\"\\\"); window.pwned = 1; //\"";
        // The value is four characters: a, backslash, quote, b. The backslash is doubled and the
        // quote gets its own, which makes three in a row. Escaping the quote alone would leave it
        // free to end the string.
        QTest::newRow("backslashes") << QJsonValue("a\\\"b") << "\"a\\\\\\\"b\"";
        // A slash is written plainly and not as an escaped pair, which JSON would also permit.
        QTest::newRow("slashes stay") << QJsonValue("</script><script>x()</script>")
                                      << "\"</script><script>x()</script>\"";
        // JSON allows these two characters unescaped, but older JavaScript engines take them as
        // line breaks, which would end a string literal with a syntax error.
        QTest::newRow("line separators") << QJsonValue(QString("a") + QChar(0x2028) + "b" + QChar(0x2029))
                                         << "\"a\\u2028b\\u2029\"";
        QTest::newRow("control character") << QJsonValue(QString("a") + QChar(0x01) + "b") << "\"a\\u0001b\"";
        QTest::newRow("true") << QJsonValue(true) << "true";
        QTest::newRow("number") << QJsonValue(0.25) << "0.25";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "null";
        QTest::newRow("list") << QJsonValue(QJsonArray {1, "a", false}) << "[1,\"a\",false]";
        QTest::newRow("object") << QJsonValue(QJsonObject {{"id", "s1"}, {"title", "Open"}})
                                << "{\"id\":\"s1\",\"title\":\"Open\"}";
    }

    void valuesAreWrittenAsJson()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);

        QCOMPARE(PageScript::json(value), expected);
        // And it reads back as the same value.
        const QJsonDocument back = QJsonDocument::fromJson(("[" + expected + "]").toUtf8());
        // The value was wrapped in brackets because a QJsonDocument holds an array or an object,
        // not a bare string or number.
        QCOMPARE(back.array().first(), value);
    }

    // An undefined value has no JSON form, so the result is empty rather than some text. Null is a
    // real value and is written out as null.
    void undefinedValuesAreLeftOut()
    {
        QCOMPARE(PageScript::json(QJsonValue(QJsonValue::Undefined)), std::nullopt);
        QCOMPARE(PageScript::arguments({"a", QJsonValue(QJsonValue::Null), 2}), "\"a\",null,2");
        // No arguments give an empty string, which call() can place between its parentheses as it
        // is.
        QCOMPARE(PageScript::arguments({}), QString());
    }

    // A number is written with the fewest digits that read back as the same double, and with a
    // decimal point or an exponent even when it is whole.
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("quarter") << 0.25 << "0.25";
        // Differs from an integer passed through arguments(), where 2 is written as 2 without a
        // decimal part.
        QTest::newRow("one") << 1.0 << "1.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("shortest") << 0.1 << "0.1";
        QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
        QTest::newRow("tiny") << 1e-5 << "1e-05";
        // JavaScript would read a bare nan as an unknown name and JSON has no form for it, so 0.0
        // is written instead.
        QTest::newRow("not a number") << std::nan("") << "0.0";
    }

    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(PageScript::number(value), expected);
    }

    // A name may hold ASCII letters, digits, underscore and dollar, may not start with a digit,
    // and is 1 to 64 characters long.
    void identifiers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");

        QTest::newRow("word") << "setState" << true;
        QTest::newRow("underscore and dollar") << "_$set_2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading digit") << "2fast" << false;
        // A dot is refused, so a name reaches one member of the given object and not a deeper one.
        QTest::newRow("member access") << "halvo.setState" << false;
        QTest::newRow("a call") << "x();window.pwned=1;y" << false;
        QTest::newRow("blank") << "set State" << false;
        QTest::newRow("bracket") << "a[0]" << false;
        // JavaScript itself would accept this letter in a name. The rule here is narrower on
        // purpose of the table: ASCII only.
        QTest::newRow("non-ascii letter") << QString("caf") + QChar(0xe9) << false;
        QTest::newRow("64 characters") << QString(64, 'a') << true;
        QTest::newRow("65 characters") << QString(65, 'a') << false;
    }

    void identifiers()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(PageScript::isIdentifier(name), plain);
        // call() must apply the same rule and return nothing for a name that fails it. The object
        // path is not held to it, as window.halvo contains a dot.
        QCOMPARE(PageScript::call("window.halvo", name, {}).has_value(), plain);
    }

    // The chain of && stops at the first missing part, so a call sent before the page has defined
    // its object or method does nothing instead of throwing.
    void callsAreGuardedOnThePageSide()
    {
        QCOMPARE(PageScript::call("window.halvo", "setLevel", "1.0"),
            "window.halvo && window.halvo.setLevel && window.halvo.setLevel(1.0)");
        // The third argument is pasted as it stands, so values have to go through arguments() or
        // number() first to become valid script text.
        QCOMPARE(PageScript::call("window.agent", "done", PageScript::arguments({true, "All set"})),
            "window.agent && window.agent.done && window.agent.done(true,\"All set\")");
        QCOMPARE(PageScript::call("window.halvo", "reset", {}),
            "window.halvo && window.halvo.reset && window.halvo.reset()");
    }

    // A text of 400,001 characters with both kinds of quotes and a line break must stay whole:
    // neither cut nor split into several literals.
    void hugeTextStaysOneString()
    {
        const QString huge = QString(200000, QChar('\'')) + "\n" + QString(200000, QChar('"'));
        const QString literal = PageScript::string(huge);
        QVERIFY(literal.startsWith('"') && literal.endsWith('"'));
        QCOMPARE(QJsonDocument::fromJson(("[" + literal + "]").toUtf8()).array().first().toString(), huge);
    }

    // Rows on the brain's own origin are allowed in any frame. Elsewhere, an https link that the
    // user followed in the main frame goes to the browser, blank and srcdoc sub-frames are
    // allowed, and the other rows are refused.
    void border_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("followedLink");
        QTest::addColumn<Verdict>("verdict");

        QTest::newRow("brain page") << QUrl("http://127.0.0.1:8765/screen/settings") << true << false << Verdict::allow;
        QTest::newRow("brain link") << QUrl("http://127.0.0.1:8765/screen/agent?x=1#y") << true << true
                                    << Verdict::allow;
        QTest::newRow("brain sub-frame") << QUrl("http://127.0.0.1:8765/frame") << false << false << Verdict::allow;
        QTest::newRow("blank frame") << QUrl("about:blank") << false << false << Verdict::allow;
        QTest::newRow("srcdoc frame") << QUrl("about:srcdoc") << false << false << Verdict::allow;
        QTest::newRow("other port") << QUrl("http://127.0.0.1:8766/") << true << true << Verdict::refuse;
        // Without a port an http address means port 80, which is not the brain's 8765.
        QTest::newRow("default port") << QUrl("http://127.0.0.1/") << true << false << Verdict::refuse;
        QTest::newRow("localhost is another origin")
            << QUrl("http://localhost:8765/") << true << false << Verdict::refuse;
        QTest::newRow("https on the brain's port")
            << QUrl("https://127.0.0.1:8765/") << true << false << Verdict::refuse;
        // The one row that leaves for the browser. It needs all of these together: https, a host,
        // the main frame and a followed link.
        QTest::newRow("followed https link")
            << QUrl("https://example.com/docs") << true << true << Verdict::openInBrowser;
        // The same kind of address without a followed link is refused, so a page cannot open the
        // browser by redirecting.
        QTest::newRow("https redirect") << QUrl("https://example.com/") << true << false << Verdict::refuse;
        QTest::newRow("https in a frame") << QUrl("https://example.com/") << false << true << Verdict::refuse;
        QTest::newRow("plain http elsewhere") << QUrl("http://example.com/") << true << true << Verdict::refuse;
        // From here on most rows set both flags to true, the most permissive case, to show that
        // the scheme alone is enough for a refusal.
        QTest::newRow("file") << QUrl("file:///etc/passwd") << true << true << Verdict::refuse;
        QTest::newRow("data") << QUrl("data:text/html,<b>x</b>") << true << true << Verdict::refuse;
        QTest::newRow("javascript") << QUrl("javascript:alert(1)") << true << true << Verdict::refuse;
        QTest::newRow("mailto") << QUrl("mailto:a@example.com") << true << true << Verdict::refuse;
        QTest::newRow("custom scheme") << QUrl("zorvik://settings") << true << true << Verdict::refuse;
        QTest::newRow("about other") << QUrl("about:config") << true << false << Verdict::refuse;
        // The scheme and both flags would do, but there is no host to open.
        QTest::newRow("https without host") << QUrl("https:///path") << true << true << Verdict::refuse;
    }

    void border()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, followedLink);
        QFETCH(Verdict, verdict);

        // Built from the base address for each row, in the form decide() expects, so this test
        // also relies on brainOrigin() accepting that base.
        const std::optional<QUrl> origin = NavigationBorder::brainOrigin(QUrl("http://127.0.0.1:8765"));
        QCOMPARE(NavigationBorder::decide(url, origin, mainFrame, followedLink), verdict);
    }

    void onlyALoopbackBaseIsABrain_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<bool>("brain");

        QTest::newRow("brain") << QUrl("http://127.0.0.1:8765") << true;
        QTest::newRow("brain with a path") << QUrl("http://127.0.0.1:9000/x/") << true;
        // QUrl reports -1 for a port that is not written, and the default of 80 is not filled in.
        QTest::newRow("no port") << QUrl("http://127.0.0.1") << false;
        QTest::newRow("another host") << QUrl("http://example.com:8765") << false;
        QTest::newRow("https") << QUrl("https://127.0.0.1:8765") << false;
        QTest::newRow("empty") << QUrl() << false;
    }

    void onlyALoopbackBaseIsABrain()
    {
        QFETCH(QUrl, base);
        QFETCH(bool, brain);

        const std::optional<QUrl> origin = NavigationBorder::brainOrigin(base);
        QCOMPARE(origin.has_value(), brain);
        if (origin) {
            QCOMPARE(origin->toString(), "http://127.0.0.1:" + QString::number(base.port()));
            // The full base, path included, must be allowed under the origin derived from it, or
            // the first page could not load.
            QCOMPARE(NavigationBorder::decide(base, origin, true, false), Verdict::allow);
        } else {
            // Without a brain nothing is allowed but blank frames.
            QCOMPARE(NavigationBorder::decide(QUrl("http://127.0.0.1:8765/"), origin, true, false), Verdict::refuse);
        }
    }
};

// No web engine or window is started, since the tests work on values and a core application is
// enough for them.
QTEST_GUILESS_MAIN(PageSafetyTests)
#include "PageSafetyTests.moc"
