// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/UpdateAlert.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace {

// Builds the whole dialog in its constructor from two plain-text labels and one button per title;
// the getters read the texts back from those widgets. The message and the notes share the width of
// 400, so both wrap alike. A click stores its index and then closes the dialog, so the caller can
// read the index once `finished` arrives.
constexpr int textWidth = 400;

QLabel* plainLabel(const QString& text, const QString& name)
{
    // Made without a parent: the layout or scroll area that the label is put into takes ownership.
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Long release notes scroll instead of pushing the buttons off the screen.
QScrollArea* scrolling(QLabel* label, const QScreen* screen)
{
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(label);
    // With 1000 of usable height the limit is 500: notes needing 300 get an area of exactly 300
    // without a bar, notes needing 900 get 500 and scroll.
    const int limit = screen ? screen->availableGeometry().height() / 2 : 400;
    const int needed = label->heightForWidth(textWidth);
    if (needed <= limit) {
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setFixedSize(textWidth, needed);
    } else {
        // Widened by the bar, so that the text keeps its full 400 to wrap in.
        area->setFixedSize(textWidth + area->verticalScrollBar()->sizeHint().width(), limit);
    }
    return area;
}

} // namespace

UpdateAlert::UpdateAlert(
    const QString& messageText, const QString& informativeText, const QStringList& buttonTitles, QWidget* parent)
    : QDialog(parent)
    , message(plainLabel(messageText, QStringLiteral("messageText")))
    , informative(plainLabel(informativeText, QStringLiteral("informativeText")))
{
    setWindowModality(Qt::ApplicationModal);
    message->setFixedWidth(textWidth);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);

    auto* icon = new QLabel;
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);

    // Roles place the buttons where this desktop expects them: the offer as the default, the refusal
    // where Cancel would be, anything further apart from both.
    auto* box = new QDialogButtonBox;
    const QDialogButtonBox::ButtonRole roles[]
        = {QDialogButtonBox::AcceptRole, QDialogButtonBox::RejectRole, QDialogButtonBox::ActionRole};
    for (int i = 0; i < buttonTitles.size(); ++i) {
        // Titles past the third share the last role: index 3 gives min(3, 2) = 2.
        QPushButton* button = box->addButton(buttonTitles[i], roles[std::min(i, 2)]);
        buttons.append(button);
        connect(button, &QPushButton::clicked, this, [this, i] {
            // Must be set before `accept()`, which emits `finished` at once. The refusal accepts
            // too, so the index tells the buttons apart, not the dialog's result.
            pressed = i;
            accept();
        });
    }
    if (!buttons.isEmpty()) {
        buttons.first()->setDefault(true);
        buttons.first()->setFocus();
    }

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1);
    layout->addWidget(message, 0, 1);
    layout->addWidget(scrolling(informative, screen()), 1, 1);
    layout->addWidget(box, 2, 0, 1, 2);
    // Keeps the dialog at the size its contents ask for; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString UpdateAlert::messageText() const
{
    return message->text();
}

QString UpdateAlert::informativeText() const
{
    return informative->text();
}

QStringList UpdateAlert::buttonTitles() const
{
    QStringList titles;
    for (const QPushButton* button : buttons)
        titles.append(button->text());
    return titles;
}
