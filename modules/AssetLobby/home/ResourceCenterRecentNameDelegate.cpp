/*
 * Paints one name cell of the recent table in two passes. First the style's item panel is drawn
 * with text, icon and focus removed. Then, clipped to the style's text rectangle, the card's name
 * is drawn elided in the middle, and a tag is added at the right edge when the card is current.
 * The card comes from the index's CardViewModelRole; when that is absent, a default-constructed
 * card is used and the name falls back to the option's display text.
 */
#include "ResourceCenterRecentNameDelegate.h"

#include "ResourceCenterHomeView.h"

#include <UxWidgets/UxTag.h>
#include <UxWidgets/UxTheme.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>

void ResourceCenterRecentNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    if (!painter)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The background pass keeps the selection and hover state but drops text, icon and focus, so
    // PE_PanelItemViewItem paints only the panel and the text is drawn afterwards under its own
    // clip.
    QStyleOptionViewItem background = opt;
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    background.state &= ~QStyle::State_HasFocus;
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, opt.widget);

    const QVariant value = index.data(ResourceCenterHomeView::CardViewModelRole);
    const ResourceCenterCardViewModel card =
        value.canConvert<ResourceCenterCardViewModel>() ? value.value<ResourceCenterCardViewModel>() : ResourceCenterCardViewModel();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // A column squeezed to nothing ends the paint after the background and before save(), so no
    // restore is owed.
    if (textRect.isEmpty())
        return;
    painter->save();
    painter->setClipRect(textRect);
    painter->setFont(opt.font);

    QRect textArea = textRect;
    QRect tagRect;
    QString tagText;
    if (card.current) {
        tagText = QCoreApplication::translate("ResourceCenterCardViewModel", "Current");
        const QSize tagSize = UxTag::getTagSizeHint(tagText, opt.font, 4);
        // The tag sits flush with the text rectangle's right edge and is centred vertically, one
        // pixel lower, and the name stops 8 px left of it. Example: a text rect from x 10 to 209
        // with a tag 50 wide puts the tag at 160 to 209 and ends the name area at 152.
        tagRect = QRect(textRect.right() - tagSize.width() + 1, textRect.center().y() - tagSize.height() / 2 + 1,
                        tagSize.width(), tagSize.height());
        const int textRight = tagRect.left() - 8;
        textArea.setRight(textRight);
        // When the tag leaves no width, the name is skipped entirely but the tag is still drawn.
        if (textArea.width() <= 0)
            textArea = QRect();
    }
    const UxTheme* theme = UxTheme::getInstance();
    const QString name = card.name.isEmpty() ? opt.text : card.name;
    if (!textArea.isEmpty()) {
        painter->setPen(theme->getCurrentModeSystemColor((opt.state & QStyle::State_Enabled) ? 0 : 4));
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          opt.fontMetrics.elidedText(name, Qt::ElideMiddle, textArea.width()));
    }
    if (!tagRect.isNull())
        UxTag::drawTag(painter, tagRect, tagText, opt.font, theme->getCurrentModeSystemColor(9),
                       theme->getCurrentModeSystemColor(21), Qt::transparent, 0, 4, 4);
    painter->restore();
}

#include "moc_ResourceCenterRecentNameDelegate.cpp"
