// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/ZorvikDesign.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

namespace ZorvikDesign {
namespace {

// Supplies the display's colour tokens and builds its fonts. A colour accessor keeps its value in
// a function-local static, which C++ initialises once even when threads race, and returns a
// reference to it. The translucent accents are derived from the brand colour through `brandAt`, so
// a change to that colour carries over to them. Fonts start from the desktop's own, get their size
// through `pointsForPixels`, and `voice` then swaps in an italic serif family when one is found.
QColor rgb(float red, float green, float blue)
{
    return QColor::fromRgbF(red, green, blue);
}

QColor white(float alpha)
{
    return QColor::fromRgbF(1, 1, 1, alpha);
}

// Works on a copy, so the shared brand colour keeps its full opacity.
QColor brandAt(float alpha)
{
    QColor color = Accent::brand();
    color.setAlphaF(alpha);
    return color;
}

// Points of the design are device-independent pixels; Qt sizes fonts in typographic points.
double pointsForPixels(double pixels)
{
    // 96 stands in when there is no GUI application, no primary screen or no usable density.
    double dpi = 96;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen();
            screen != nullptr && screen->logicalDotsPerInchY() > 0)
            dpi = screen->logicalDotsPerInchY();
    }
    // At 96 dots per inch, 13 pixels become 13 * 72 / 96 = 9.75 points.
    return pixels * 72.0 / dpi;
}

// Asks the font system which family it would really use for an italic serif, and gives nothing
// when that family is empty or not in the font database.
std::optional<QString> desktopSerifItalic()
{
    // "serif" is the desktop's alias for its serif face; fontconfig resolves it to an installed family.
    QFont probe(QStringLiteral("serif"));
    probe.setStyleHint(QFont::Serif, QFont::PreferMatch);
    probe.setItalic(true);
    // QFontInfo reports the matched font, whereas the probe itself would just repeat the requested
    // alias.
    const QString family = QFontInfo(probe).family();
    if (family.isEmpty() || !QFontDatabase::hasFamily(family))
        return std::nullopt;
    return family;
}

} // namespace

namespace Surface {
const QColor& bg()
{
    static const QColor color = rgb(0.043f, 0.047f, 0.059f);
    return color;
}
const QColor& raised()
{
    static const QColor color = rgb(0.082f, 0.090f, 0.110f);
    return color;
}
const QColor& control()
{
    static const QColor color = rgb(0.110f, 0.122f, 0.149f);
    return color;
}
const QColor& deep()
{
    static const QColor color = rgb(0.031f, 0.035f, 0.047f);
    return color;
}
const QColor& void_()
{
    static const QColor color = QColor(Qt::black);
    return color;
}
} // namespace Surface

namespace Ink {
const QColor& text()
{
    static const QColor color = rgb(0.949f, 0.937f, 0.910f);
    return color;
}
const QColor& text2()
{
    static const QColor color = rgb(0.702f, 0.682f, 0.643f);
    return color;
}
const QColor& text3()
{
    static const QColor color = rgb(0.612f, 0.592f, 0.549f);
    return color;
}
const QColor& onAccent()
{
    static const QColor color = rgb(0.133f, 0.082f, 0.012f);
    return color;
}
} // namespace Ink

namespace Border {
const QColor& hairline()
{
    static const QColor color = white(0.12f);
    return color;
}
const QColor& strong()
{
    static const QColor color = white(0.18f);
    return color;
}
const QColor& control()
{
    static const QColor color = rgb(0.416f, 0.424f, 0.439f);
    return color;
}
const QColor& accentLine()
{
    // Calls into `Accent::brand`, which builds the brand colour first if nothing has used it yet.
    static const QColor color = brandAt(0.34f);
    return color;
}
} // namespace Border

namespace Accent {
const QColor& brand()
{
    static const QColor color = rgb(0.871f, 0.604f, 0.204f);
    return color;
}
const QColor& strong()
{
    static const QColor color = rgb(0.953f, 0.757f, 0.475f);
    return color;
}
const QColor& quiet()
{
    static const QColor color = brandAt(0.10f);
    return color;
}
const QColor& glow()
{
    static const QColor color = brandAt(0.22f);
    return color;
}
} // namespace Accent

namespace Status {
const QColor& good()
{
    static const QColor color = rgb(0.204f, 0.780f, 0.549f);
    return color;
}
const QColor& warn()
{
    static const QColor color = rgb(0.933f, 0.561f, 0.294f);
    return color;
}
const QColor& bad()
{
    static const QColor color = rgb(0.949f, 0.412f, 0.420f);
    return color;
}
} // namespace Status

namespace Typography {

// Takes its findings as arguments, so the choice can be made without asking the desktop. An empty
// family name counts as none and falls through to Georgia.
std::optional<QString> voiceFamily(const std::optional<QString>& serifItalicFamily, bool hasGeorgia)
{
    if (serifItalicFamily && !serifItalicFamily->isEmpty())
        return serifItalicFamily;
    if (hasGeorgia)
        return QStringLiteral("Georgia");
    return std::nullopt;
}

// Starts from the system font so that the size is already converted and survives the change of
// family.
QFont voice(double size)
{
    QFont font = system(size);
    const std::optional<QString> family
        = voiceFamily(desktopSerifItalic(), QFontDatabase::hasFamily(QStringLiteral("Georgia")));
    // Returned before the italic is set, so the plain fallback stays upright.
    if (!family)
        return font;
    font.setFamily(*family);
    font.setStyleHint(QFont::Serif);
    font.setItalic(true);
    return font;
}

// Keeps the desktop's family and replaces its size and weight. The size has to be above zero, as
// Qt rejects other point sizes.
QFont system(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointsForPixels(size));
    font.setWeight(weight);
    return font;
}

// Same steps as `system`, starting from the desktop's fixed-pitch font.
QFont monospaced(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointsForPixels(size));
    font.setWeight(weight);
    return font;
}

} // namespace Typography

} // namespace ZorvikDesign
