#include <UxWidgets/UxWidget.h>

UxWidget::UxWidget(QWidget* parent)
    : QWidget(parent)
{
}
