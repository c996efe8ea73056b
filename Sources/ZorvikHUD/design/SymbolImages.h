// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// The display's own small set of symbol images, drawn in code and named like the symbols the brain and the
// cards ask for ("envelope.fill", "calendar", "folder.fill", "bubble.left.fill", "sparkles", "eye.fill").
namespace SymbolImages {

QStringList names();
bool has(const QString& name);
// The symbol filled in `color` in a square of `pointSize` points, drawn at `scale` device pixels per point;
// nothing for a name outside the set.
std::optional<QImage> render(const QString& name, double pointSize, const QColor& color, double scale = 2);

} // namespace SymbolImages
