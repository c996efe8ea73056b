/*
 * Passes the parent on to QWidget and adds nothing itself.
 */
#include "ZorvikHUD/CardView.h"

CardView::CardView(QWidget* parent)
    : QWidget(parent)
{
}
