// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/screens/WebEngineGraphics.h"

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

// The application object is made as the executable makes it: the engine's graphics wait for the first web view.
#define ZORVIK_WEBENGINE_TEST_MAIN(TestObject)                                                                         \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        prepareWebEngineForTests();                                                                                    \
        WebEngineGraphics::deferStart();                                                                               \
        QApplication app(argc, argv);                                                                                  \
        WebEngineGraphics::endDeferral();                                                                              \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
