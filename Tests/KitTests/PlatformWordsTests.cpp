// SPDX-License-Identifier: Apache-2.0

// No string literal in the sources names another desktop's things: the user reads and hears only what is true
// on this one. Reads every C++ and script source under Sources.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// The scan takes three steps: literalsIn turns one source text into a list of these, otherPlatform
// supplies the pattern of forbidden names, and noSourceNamesTheOtherPlatform runs the pattern over
// each literal of each file it reads. The line number is there only so that a hit can be reported
// as path and line. The table tests before that last one check the scanner and the pattern on
// small inputs, so a failure there explains a wrong result of the full scan.
struct Literal {
    int line;
    QString text;
};

// The string literals of C++ or script text, comments skipped; adjacent pieces are kept apart, which is enough
// because every name looked for is short enough to sit inside one piece.
QList<Literal> literalsIn(const QString& source)
{
    // One pass with a single index. Each branch leaves i on the last character it consumed,
    // because the loop's own ++i then steps past it. The order of the branches matters: comments,
    // raw strings and digit separators have to be ruled out before a quote may open a literal.
    QList<Literal> out;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n')
                ++i;
            // Steps back so that the loop lands on the newline itself and the first branch counts
            // it; without this each line comment would make later line numbers one too small.
            --i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            for (i += 2; i + 1 < n && !(source[i] == u'*' && source[i + 1] == u'/'); ++i)
                line += source[i] == u'\n';
            // The inner loop stops on the star; this moves to the closing slash.
            ++i;
        } else if (c == u'R' && i + 2 < n && source[i + 1] == u'"') {
            // A raw string ends only at its own delimiter. For R"js(a "quoted" b)js" the text
            // between quote and parenthesis is js, so the end looked for is )js" and the inner
            // quotes stay part of the text.
            const qsizetype open = source.indexOf(u'(', i + 2);
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open);
            const QString text = source.mid(open + 1, end - open - 1);
            // Recorded before its newlines are counted, so a raw string carries the line it starts
            // on.
            out.append({line, text});
            line += int(text.count(u'\n'));
            i = end + close.size() - 1;
        } else if (c == u'\'' && i > 0 && source[i - 1].isDigit()) {
            // Taken as an opening quote, the separator would swallow everything up to the next
            // apostrophe and hide the real literals in between.
            continue; // a digit separator: 90'000
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            QString text;
            qsizetype j = i + 1;
            for (; j < n && source[j] != c; ++j) {
                if (source[j] == u'\\' && j + 1 < n) {
                    // \u2303 spells a character as well as the character itself does.
                    const int digits = source[j + 1] == u'u' ? 4 : source[j + 1] == u'U' ? 8 : 0;
                    bool ok = false;
                    const char32_t code = digits ? source.mid(j + 2, digits).toUInt(&ok, 16) : 0;
                    if (ok) {
                        text += QString::fromUcs4(&code, 1);
                        j += 1 + digits;
                    } else {
                        // Takes the escaped character as it stands, so \" adds a quote to the text
                        // instead of ending the literal.
                        text += source[++j];
                    }
                } else {
                    text += source[j];
                }
                // Counts line breaks inside template literals and after a trailing backslash. As
                // the literal is appended after this loop, one that spans lines carries the number
                // of its last line.
                line += source[j] == u'\n';
            }
            out.append({line, text});
            i = j;
        }
    }
    return out;
}

// Names of the other platform's settings, grants, tools and key glyphs.
const QRegularExpression& otherPlatform()
{
    // Static, so the pattern is built once and shared by all calls. It is case-sensitive, and the
    // word boundaries keep Mac and Finder from matching inside longer words.
    static const QRegularExpression words(QStringLiteral(
        "\\bMac\\b|macOS|Mac OS|System Settings|System Preferences|Privacy & Security|Input Monitoring|CGEvent|"
        "\\bFinder\\b|Spotlight|\\.dmg\\b|x-apple|Keychain|Gatekeeper|[\\x{2303}\\x{2325}\\x{2318}\\x{21E7}]"));
    return words;
}

} // namespace

class PlatformWordsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void literalsAreFound_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("literals");
        QTest::newRow("plain") << "f(\"one\", 'two');" << QStringList {"one", "two"};
        QTest::newRow("escaped quote") << "f(\"say \\\"hi\\\"\");" << QStringList {"say \"hi\""};
        QTest::newRow("comments skipped") << "// \"no\"\n/* \"nor\" */ g(\"yes\");" << QStringList {"yes"};
        QTest::newRow("raw string") << "R\"js(a \"quoted\" b)js\" \"c\"" << QStringList {"a \"quoted\" b", "c"};
        QTest::newRow("template") << "x = `in ${y}`;" << QStringList {"in ${y}"};
        QTest::newRow("unicode escape") << "f(\"\\u2303\\u2325 x\");" << QStringList {"⌃⌥ x"};
        QTest::newRow("digit separator") << "n = 90'000; f(\"a\");" << QStringList {"a"};
    }

    void literalsAreFound()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, literals);
        QStringList found;
        for (const Literal& literal : literalsIn(source))
            found << literal.text;
        QCOMPARE(found, literals);
    }

    void theCheckCatchesEveryName_data()
    {
        QTest::addColumn<QString>("text");
        // Each text doubles as its row name, so a failure shows which phrase slipped through. The
        // glyph rows need the UTF-8 decoding to reach the pattern as single characters.
        for (const char* text : {"this Mac", "macOS already uses that", "in System Settings › Privacy & Security",
                 "the Input Monitoring grant", "the CGEvent tap", "Finder search", "Spotlight",
                 "Reinstall from the .dmg", "x-apple.systempreferences:", "hold ⌃⌥", "⌘Q", "⇧"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void theCheckCatchesEveryName()
    {
        QFETCH(QString, text);
        QVERIFY(otherPlatform().match(text).hasMatch());
    }

    void ordinaryWordsPass()
    {
        // Near misses: Finder without a word boundary before it, Mac running on into Machine, Dmg
        // without the dot and in the wrong case.
        for (const char* text : {"Machine", "macro", "QTextBoundaryFinder", "Ctrl+Alt", "the agent dock",
                 "an X11 session", "~/.local/share/Zorvik/brain", "Dmg"})
            QVERIFY2(!otherPlatform().match(QString::fromUtf8(text)).hasMatch(), text);
    }

    void noSourceNamesTheOtherPlatform()
    {
        const QDir root(QStringLiteral(ZORVIK_SOURCES_DIR));
        QVERIFY(root.exists());
        QStringList offences;
        int files = 0;
        QDirIterator it(root.path(), {"*.cpp", "*.h", "*.js"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            for (const Literal& literal : literalsIn(QString::fromUtf8(file.readAll()))) {
                // Only the first match in a literal is reported. Offences are gathered rather than
                // failed on at once, so one run lists them all.
                if (const auto match = otherPlatform().match(literal.text); match.hasMatch())
                    offences << QStringLiteral("%1:%2: \"%3\"")
                                    .arg(root.relativeFilePath(path))
                                    .arg(literal.line)
                                    .arg(match.captured());
            }
        }
        // With a wrong root or name filter nothing would be read and the scan would pass; this
        // makes that case fail.
        QVERIFY(files > 100);
        QVERIFY2(offences.isEmpty(), qPrintable(u'\n' + offences.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(PlatformWordsTests)
#include "PlatformWordsTests.moc"
