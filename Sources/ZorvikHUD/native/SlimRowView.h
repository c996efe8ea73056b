// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class HoverIconButton;
class HUDLabel;
class KeycapChipsView;
class PaddedAskCell;

// The panel's control row: the assistant's name as a wordmark, the typed ask field, a separator, the keycaps
// of the talk shortcut and the buttons for connections, the docked cursor and settings. Typed asks go out
// through `onSubmit` (trimmed, never blank), buttons through `onOpen` with their control name. Main thread.
class SlimRowView : public QWidget {
    Q_OBJECT

public:
    struct Layout {
        QRectF wordmark;
        QList<QRectF> buttons;
        QRectF keycaps;
        QRectF separator;
        QRectF ask;
    };
    static Layout layoutFor(QSizeF size, QSizeF wordmarkSize, const QList<double>& buttonWidths, double keycapsWidth);

    explicit SlimRowView(QWidget* parent = nullptr);

    std::function<void(const QString& text)> onSubmit;
    std::function<void(const QString& control)> onOpen;

    void setAssistantName(const QString& name);
    void setDocked(bool docked);

    QString wordmarkText() const;
    PaddedAskCell* askField() const { return ask; }
    const QList<HoverIconButton*>& controls() const { return buttons; }
    HoverIconButton* dockControl() const { return dockButton; }
    KeycapChipsView* keycapChips() const { return keycaps; }
    QString keycapTip() const;
    // Shows the bound hold-to-talk shortcut's keys and lays the row out again.
    void setHoldKeys(const QStringList& keycaps);
    QRect keycapTipRect() const { return keycapTipArea; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();
    void styleAsk(bool editing);
    void layoutRow();

    HUDLabel* wordmark;
    PaddedAskCell* ask;
    QWidget* separator;
    KeycapChipsView* keycaps;
    QRect keycapTipArea;
    QList<HoverIconButton*> buttons;
    HoverIconButton* dockButton = nullptr;
};
