// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QSizeF>
#include <QString>

#include <optional>

// Which brain screen a heads-up panel shows inline, and the sizes the panel takes while it does. Only the
// settings screen may be shown inline; every other screen gets a window of its own.
class PanelScreen {
public:
    struct Change {
        enum class Kind { present, dismiss, unchanged };
        Kind kind = Kind::unchanged;
        QString screen; // empty for `unchanged`

        static Change present(QString screen) { return {Kind::present, std::move(screen)}; }
        static Change dismiss(QString screen) { return {Kind::dismiss, std::move(screen)}; }
        static Change unchanged() { return {}; }
        bool operator==(const Change&) const = default;
    };

    // The room kept free under the panel, and the smallest body a shown screen gets, in points.
    static constexpr qreal bottomInset = 24;
    static constexpr qreal minimumBody = 240;

    // Whether the screen may be shown inline.
    static bool hosts(const QString& screen);
    // The page's preferred size: 640 × 620 for every screen.
    static QSizeF contentSize(const QString& screen);

    const std::optional<QString>& presenting() const { return shown; }
    bool isPresenting() const { return shown.has_value(); }
    bool isPresenting(const QString& screen) const { return shown == screen; }

    // A screen that may not be shown inline, or is shown already, is `unchanged`; another shown screen is
    // replaced without a separate dismissal.
    Change open(const QString& screen);
    Change close(const QString& screen);
    Change toggle(const QString& screen);

    // With `chrome` the height of the panel's fixed part above the body and `screenHeight` that of its
    // display: the panel's size while a screen is shown (its normal size otherwise), and the body's height
    // (0 otherwise).
    QSizeF windowSize(QSizeF panel, qreal chrome, qreal screenHeight) const;
    qreal bodyHeight(QSizeF panel, qreal chrome, qreal screenHeight) const;

    bool operator==(const PanelScreen&) const = default;

private:
    static qreal shownHeight(qreal chrome, qreal screenHeight);

    std::optional<QString> shown;
};
