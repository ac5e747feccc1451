/*
 * Supplies the preview card painter's default style option, a 240 by 236 card in the widget's font
 * or typography style 0 without a widget, and registers its action and corner tag types with Qt's
 * meta type system so they can travel in QVariant and queued signals.
 */
#include <UxWidgets/UxPreviewCard.h>

#include <UxWidgets/UxTypography.h>

#include <QWidget>

UxPreviewCardStyleOption UxPreviewCardPainter::defaultStyleOption(const QWidget* widget)
{
    UxPreviewCardStyleOption option;
    option.font = widget ? widget->font() : UxTypography::getFont(0);
    option.cardSize = QSize(240, 236);
    return option;
}

void UxPreviewCardPainter::registerMetaTypes()
{
    qRegisterMetaType<UxPreviewCardAction>("UxPreviewCardAction");
    qRegisterMetaType<QList<UxPreviewCardAction>>("QList<UxPreviewCardAction>");
    qRegisterMetaType<UxPreviewCardCornerTag>("UxPreviewCardCornerTag");
}
