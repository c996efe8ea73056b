// SPDX-License-Identifier: Apache-2.0

// A small Qt window for the action layer's integration tests, run as a process of its own (so that
// accessibility requests never go into the test process). It reports what it receives on standard output,
// one line each, and takes commands on standard input:
//   focus field|pad|password     give that widget the keyboard (the window must have it already)
//   text                         print "text <field text as JSON>"
//   set <text> / clear           set or clear the field
//   select <start> <length>      select part of the field's text
//   placeholder <text>           give the field a placeholder
//   geometry button|check|pad|field   print "geometry <name> x y w h" in screen coordinates
//   clipboard text-and-image <text>   put a text and a 16x16 red image on the clipboard
//   clipboard text <text>        put only a text (possibly empty) on the clipboard
//   clipboard image              put only the image on the clipboard
//   clipboard dump               print the clipboard's formats, text and image
//   quit
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QJsonDocument>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <unistd.h>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString json(const QString& text)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList {text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

QString modifiers(Qt::KeyboardModifiers mods)
{
    QStringList names;
    if (mods & Qt::ControlModifier)
        names << QStringLiteral("ctrl");
    if (mods & Qt::ShiftModifier)
        names << QStringLiteral("shift");
    if (mods & Qt::AltModifier)
        names << QStringLiteral("alt");
    if (mods & Qt::MetaModifier)
        names << QStringLiteral("meta");
    return names.isEmpty() ? QStringLiteral("none") : names.join(u'+');
}

// Reports the clicks, wheel turns and keys it gets.
class Pad : public QWidget {
public:
    Pad()
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(300, 120);
        setAutoFillBackground(true);
        setPalette(QPalette(Qt::lightGray));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        say(QStringLiteral("mouse press %1 %2 %3")
                .arg(int(event->button()))
                .arg(int(event->position().x()))
                .arg(int(event->position().y())));
    }
    void wheelEvent(QWheelEvent* event) override { say(QStringLiteral("wheel %1").arg(event->angleDelta().y())); }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            return;
        default:
            break;
        }
        say(QStringLiteral("key %1 mods %2")
                .arg(QKeySequence(event->key()).toString(QKeySequence::PortableText))
                .arg(modifiers(event->modifiers())));
    }
};

// Gives `target` the keyboard and says so. The window may not have heard yet that it has the keyboard
// itself, so this tries again for a moment.
void focusSoon(QWidget* target, const QString& name, int tries)
{
    target->window()->activateWindow();
    target->setFocus();
    if (target->hasFocus() || tries <= 1)
        say(QStringLiteral("focused %1 %2").arg(name).arg(target->hasFocus()));
    else
        QTimer::singleShot(10, target, [=] { focusSoon(target, name, tries - 1); });
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("zorvik-action-target"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("ActionTarget"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Screen text probe"));
    auto* field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Query"));
    auto* password = new QLineEdit(QStringLiteral("hunter2"));
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName(QStringLiteral("Secret"));
    auto* button = new QPushButton(QStringLiteral("Press me"));
    auto* check = new QCheckBox(QStringLiteral("Remember"));
    auto* pad = new Pad;
    for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(field), static_cast<QWidget*>(password),
             static_cast<QWidget*>(button), static_cast<QWidget*>(check), static_cast<QWidget*>(pad)})
        layout->addWidget(widget);
    QObject::connect(button, &QPushButton::clicked, [] { say(QStringLiteral("button pressed")); });
    QObject::connect(check, &QCheckBox::toggled, [](bool on) { say(QStringLiteral("check %1").arg(on)); });

    const int left = argc > 1 ? QByteArray(argv[1]).toInt() : 100;
    window.setGeometry(left, 100, 420, 420);
    window.show();

    const auto widget = [&](const QString& name) -> QWidget* {
        if (name == u"field")
            return field;
        if (name == u"password")
            return password;
        if (name == u"button")
            return button;
        if (name == u"check")
            return check;
        if (name == u"pad")
            return pad;
        return nullptr;
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QString command = line.section(u' ', 0, 0);
            const QString rest = line.section(u' ', 1);
            if (command == u"focus") {
                if (QWidget* target = widget(rest))
                    focusSoon(target, rest, 200);
            } else if (command == u"text") {
                say(QStringLiteral("text ") + json(field->text()));
            } else if (command == u"set") {
                field->setText(rest);
                say(QStringLiteral("set"));
            } else if (command == u"select") {
                field->setSelection(rest.section(u' ', 0, 0).toInt(), rest.section(u' ', 1, 1).toInt());
                say(QStringLiteral("selected"));
            } else if (command == u"placeholder") {
                field->setPlaceholderText(rest);
                say(QStringLiteral("placeholder set"));
            } else if (command == u"clear") {
                field->clear();
                say(QStringLiteral("cleared"));
            } else if (command == u"geometry") {
                if (QWidget* target = widget(rest)) {
                    const QPoint origin = target->mapToGlobal(QPoint(0, 0));
                    say(QStringLiteral("geometry %1 %2 %3 %4 %5")
                            .arg(rest)
                            .arg(origin.x())
                            .arg(origin.y())
                            .arg(target->width())
                            .arg(target->height()));
                }
            } else if (command == u"clipboard" && rest.startsWith(u"text-and-image ")) {
                auto* data = new QMimeData;
                data->setText(rest.section(u' ', 1));
                QImage red(16, 16, QImage::Format_RGB32);
                red.fill(Qt::red);
                data->setImageData(red);
                QGuiApplication::clipboard()->setMimeData(data);
                say(QStringLiteral("clipboard set"));
            } else if (command == u"clipboard" && (rest.startsWith(u"text ") || rest == u"text")) {
                auto* data = new QMimeData;
                data->setText(rest.mid(5));
                QGuiApplication::clipboard()->setMimeData(data);
                say(QStringLiteral("clipboard set"));
            } else if (command == u"clipboard" && rest == u"image") {
                QImage red(16, 16, QImage::Format_RGB32);
                red.fill(Qt::red);
                QGuiApplication::clipboard()->setImage(red);
                say(QStringLiteral("clipboard set"));
            } else if (command == u"clipboard" && rest == u"dump") {
                const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                const QImage image = data ? qvariant_cast<QImage>(data->imageData()) : QImage();
                say(QStringLiteral("clipboard text ") + json(data ? data->text() : QString()));
                say(QStringLiteral("clipboard image %1x%2 %3")
                        .arg(image.width())
                        .arg(image.height())
                        .arg(image.isNull() ? QStringLiteral("none") : image.pixelColor(0, 0).name()));
            } else if (command == u"quit") {
                app.quit();
            }
        }
    });

    QMetaObject::invokeMethod(
        &app, [&] { say(QStringLiteral("ready %1 %2").arg(window.winId()).arg(QCoreApplication::applicationPid())); },
        Qt::QueuedConnection);
    return app.exec();
}
