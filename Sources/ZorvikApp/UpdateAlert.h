// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <optional>

class QLabel;
class QPushButton;

// The alert of the update checks: a message, an informative text under it and its buttons, the first one
// the default. Texts are shown as plain text, never rendered as markup, since release notes come from
// the feed. Application-modal; it does not block the caller, which waits for `finished`.
class UpdateAlert : public QDialog {
    Q_OBJECT

public:
    UpdateAlert(const QString& messageText, const QString& informativeText, const QStringList& buttonTitles,
        QWidget* parent = nullptr);

    QString messageText() const;
    QString informativeText() const;
    QStringList buttonTitles() const;
    QPushButton* button(int index) const { return buttons.value(index); }
    // The index of the button that closed the alert; nothing when it was closed otherwise (Escape, the
    // window's close button).
    std::optional<int> pressedButton() const { return pressed; }

private:
    QLabel* message;
    QLabel* informative;
    QList<QPushButton*> buttons;
    std::optional<int> pressed;
};
