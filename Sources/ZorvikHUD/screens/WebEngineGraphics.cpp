// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/WebEngineGraphics.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QWebEngineView>

// The engine itself shares its context through these two (exported by QtGui, declared in no public header).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

// Seen by the engine's start-up in place of a real context; never created, never drawn with.
QOpenGLContext* standIn = nullptr;
// The context made on first use.
QOpenGLContext* shared = nullptr;

void deleteShared()
{
    if (qt_gl_global_share_context() == shared)
        qt_gl_set_global_share_context(nullptr);
    delete shared;
    shared = nullptr;
}

} // namespace

void WebEngineGraphics::deferStart()
{
    if (standIn || QCoreApplication::instance() || qt_gl_global_share_context())
        return;
    standIn = new QOpenGLContext;
    qt_gl_set_global_share_context(standIn);
    // What the engine's start-up would set beside the context (widgets that draw with OpenGL look at it); it can
    // only be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void WebEngineGraphics::endDeferral()
{
    if (!standIn)
        return;
    if (qt_gl_global_share_context() == standIn)
        qt_gl_set_global_share_context(nullptr);
    delete standIn;
    standIn = nullptr;
}

void WebEngineGraphics::ensureStarted()
{
    endDeferral();
    if (qt_gl_global_share_context() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    shared = new QOpenGLContext;
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->create();
    qAddPostRoutine(deleteShared);
    qt_gl_set_global_share_context(shared);
}

bool WebEngineGraphics::isStarted()
{
    const QOpenGLContext* context = qt_gl_global_share_context();
    return context && context != standIn;
}

QWebEngineView* WebEngineGraphics::makeView(QWidget* parent)
{
    ensureStarted();
    return new QWebEngineView(parent);
}
