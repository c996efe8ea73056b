// SPDX-License-Identifier: Apache-2.0

#pragma once

class QWebEngineView;
class QWidget;

// The web engine draws its pages through one OpenGL context that the windows showing them share. Merely linking
// the engine has it make that context while the application object is constructed, which loads the whole GL
// driver (tens of megabytes) into a process that may never show a page. The application holds that back and
// makes the context when its first web view is made; web views are made through `makeView` for that reason.
class WebEngineGraphics {
public:
    // Before the application object is constructed: the engine's start-up finds a stand-in shared context
    // already there and makes none.
    static void deferStart();
    // Right after the application object is constructed: the stand-in the engine saw is withdrawn, so that nothing
    // else takes it for a context (`ensureStarted` withdraws it too).
    static void endDeferral();
    // The shared context exists afterwards (a display without OpenGL leaves it invalid, and the engine draws
    // in software, as it would have at start-up).
    static void ensureStarted();
    // Whether the shared context was made, here or by the engine's own start-up.
    static bool isStarted();
    // A new web view, once the shared context exists.
    static QWebEngineView* makeView(QWidget* parent = nullptr);
};
