// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QWidget>

// The base of every card the display hosts. A host asks a card three things to lay it out: how tall it wants
// to be at the host's width, whether it is as wide as its content (then it is centred) or takes the full
// width, and how wide it wants to be within a maximum.
class CardView : public QWidget {
    Q_OBJECT

public:
    explicit CardView(QWidget* parent = nullptr);

    virtual double desiredHeight() const { return 0; }
    virtual bool fitsContent() const { return false; }
    virtual double desiredWidth(double maxWidth) const { return maxWidth; }
};
