/*
 * A QWidget subclass whose constructor only passes the parent on.
 */
#include <UxWidgets/UxWidget.h>

UxWidget::UxWidget(QWidget* parent)
    : QWidget(parent)
{
}

#include "UxWidgets/moc_UxWidget.cpp"
