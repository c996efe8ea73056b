// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/CardView.h"

CardView::CardView(QWidget* parent)
    : QWidget(parent)
{
    // Cards start with no size; their host gives them one from their answers.
    resize(0, 0);
}
