#pragma once

#include <QApplication>
#include <QTest>

#include <cstdlib>

// The web engine in the headless session: its sandbox needs user namespaces that a root test run does not
// have, and there is no GPU. Set before the application object exists, and only when the caller has not.
inline void prepareWebEngineForTests()
{
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging", 0);
    setenv("QT_LOGGING_RULES", "qt.webenginecontext.debug=false", 0);
}

#define ZORVIK_WEBENGINE_TEST_MAIN(TestObject)                                                                         \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        prepareWebEngineForTests();                                                                                    \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
