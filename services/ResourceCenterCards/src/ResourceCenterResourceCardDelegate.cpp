/*
 * An item delegate that draws a fixed-size card centred in each fixed-size cell. It reads a
 * ResourceCenterCardViewModel from the item's card role, builds the painter option from it, and
 * adds a drawn placeholder when there is no thumbnail. After the base delegate paints a busy card,
 * it draws a rounded progress pill over the card's media area; the pill's geometry comes from
 * progressOverlay, which is static so tests can check the layout without painting. Items with no
 * card data fall back to the base delegate's own option.
 */
#include "ResourceCenterResourceCardDelegate.h"

#include "DefaultPixmapThemeColorCache.h"
#include "ResourceCenterCardViewModel.h"

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxTheme.h>

#include <QFontMetrics>
#include <QPainter>

namespace {

// The item's card, or nothing when its data cannot become a card at all (a failed conversion of a
// convertible value gives a default card).
bool readCard(const QModelIndex& index, ResourceCenterCardViewModel* card)
{
    QVariant value = index.data(ResourceCenterResourceCardDelegate::CardViewModelRole);
    const int type = qMetaTypeId<ResourceCenterCardViewModel>();
    // Fast path: the variant already holds the card type.
    if (value.userType() == type) {
        *card = value.value<ResourceCenterCardViewModel>();
        return true;
    }
    // Returning false here makes callers fall back to the base delegate or skip the overlay.
    if (!value.canConvert(type))
        return false;
    *card = value.convert(type) ? value.value<ResourceCenterCardViewModel>() : ResourceCenterCardViewModel();
    return true;
}

} // namespace

ResourceCenterResourceCardDelegate::ResourceCenterResourceCardDelegate(const QSize& cardSize, const QSize& cellSize,
                                                                       QObject* parent)
    : UxPreviewCardDelegateBase(parent)
    , m_cardSize(cardSize)
    , m_cellSize(cellSize)
{
    // Registering here means the card type id exists before readCard first looks it up.
    registerResourceCenterCardMetaTypes();
}

QSize ResourceCenterResourceCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Every item gets the same cell size, whatever the option or index.
    return m_cellSize;
}

QRect ResourceCenterResourceCardDelegate::cardRectIn(const QRect& itemRect, const QSize& cardSize)
{
    // The item is inset 4 px on each side horizontally and 2 px vertically. The card is shrunk to
    // that inset if needed and then centred. For example, a 300×300 item gives a card at 22,22
    // with size 256×256.
    const QRect inset = itemRect.adjusted(4, 2, -4, -2);
    QRect card(0, 0, qMin(cardSize.width(), inset.width()), qMin(cardSize.height(), inset.height()));
    card.moveCenter(inset.center());
    return card;
}

UxPreviewCardStyleOption ResourceCenterResourceCardDelegate::createCardOption(const QStyleOptionViewItem& option,
                                                                              const QModelIndex& index) const
{
    ResourceCenterCardViewModel card;
    if (!readCard(index, &card))
        return UxPreviewCardDelegateBase::createCardOption(option, index);
    UxPreviewCardStyleOption style = card.toPreviewCardStyleOption(option.widget);
    style.cardSize = m_cardSize;
    style.rect = cardRectIn(option.rect, m_cardSize);
    // A placeholder is added only when the mapped thumbnail state is 0 and the card has a kind.
    // The kind is captured by value, because the option outlives the local card.
    if (style.thumbnailState == 0 && card.thumbnailKind != 0) {
        const int kind = card.thumbnailKind;
        style.placeholderPainter = [kind](QPainter* painter, const QRect& rect, const QWidget* widget) {
            paintDefaultCardPlaceholder(painter, kind, QRectF(rect), widget);
        };
    }
    return style;
}

QRectF ResourceCenterResourceCardDelegate::adjustResolvedCardRect(const QStyleOptionViewItem&, const QModelIndex&,
                                                                 const QRectF& rect) const
{
    // Same centring as cardRectIn, but in floating point and without the inset. For example,
    // 300×200 gives 22,0 with size 256×200.
    QRectF card(0, 0, qMin<qreal>(m_cardSize.width(), rect.width()), qMin<qreal>(m_cardSize.height(), rect.height()));
    card.moveCenter(rect.center());
    return card;
}

ResourceCenterResourceCardDelegate::ProgressOverlay
ResourceCenterResourceCardDelegate::progressOverlay(const UxPreviewCardLayout& layout, int displayMode, int percent,
                                                    const QFont& font)
{
    ProgressOverlay o;
    // A negative percent means there is no progress to show.
    if (percent < 0)
        return o;
    // The pill sits over the media area, or over the whole card when the media area is empty.
    const QRect area = (layout.mediaRect.width() > 0 && layout.mediaRect.height() > 0) ? layout.mediaRect : layout.cardRect;
    if (area.width() <= 0 || area.height() <= 0)
        return o;
    const QFontMetrics metrics(font);
    // The label clamps the percent, so 150 reads "100%".
    o.label = QStringLiteral("%1%").arg(qBound(0, percent, 100));
    // The pill is 16 px taller than the font's line height (at least 3 px), but never taller than
    // the area.
    const int pillHeight = qMin(area.height(), qMax(3, metrics.height()) + 16);
    // bottomLimit is an exclusive edge. Here it is 16 px above the area's bottom; in display mode
    // 1 with text it is 8 px above the text.
    int bottomLimit = area.bottom() + 1 - 16;
    if (displayMode == 1 && !layout.textRect.isEmpty())
        bottomLimit = layout.textRect.top() - 8;
    // The pill ends just above bottomLimit but never starts above the area. For example, a media
    // area spanning y 1 to 170 gives bottomLimit 155, so the pill's bottom is 154.
    const int top = qMax(area.top(), qMin(bottomLimit, area.bottom() + 1) - pillHeight);
    // The 16 px side inset applies only to areas wider than 32 px, so narrow areas keep their full
    // width.
    const QRect span = area.width() > 32 ? area.adjusted(16, 0, -16, 0) : area;
    o.pill = QRect(span.left(), top, span.width(), pillHeight);
    // Up to 8 px of padding, limited to less than half the pill's smaller side.
    const int inset = qBound(0, (qMin(o.pill.width(), o.pill.height()) - 1) / 2, 8);
    o.content = o.pill.adjusted(inset, inset, -inset, -inset);
    // The text box is as wide as "100%" (at least 40 px), so the bar does not change size as the
    // percent changes.
    const int textWidth = qMax(40, metrics.horizontalAdvance(QStringLiteral("100%")));
    // The bar takes what remains after an 8 px gap. Below 3 px there is no bar, and the text is
    // centred in the whole content instead.
    const int barWidth = o.content.width() - textWidth - 8;
    if (barWidth >= 3) {
        o.bar = QRect(o.content.left(), o.content.top(), barWidth, o.content.height());
        o.text = QRect(o.content.right() - textWidth + 1, o.content.top(), textWidth, o.content.height());
    } else {
        o.text = o.content;
    }
    o.shown = true;
    return o;
}

void ResourceCenterResourceCardDelegate::realDraw(QPainter* painter, const QStyleOptionViewItem& option,
                                                  const QModelIndex& index, const QRect& rect) const
{
    // The base delegate paints the card first; the pill is drawn on top of it.
    UxPreviewCardDelegateBase::realDraw(painter, option, index, rect);
    if (!painter || !index.isValid())
        return;
    ResourceCenterCardViewModel card;
    if (!readCard(index, &card))
        return;
    // Only busy cards (progress state 3 or 4) that have a percent get a pill.
    if ((card.progressState != 3 && card.progressState != 4) || card.progressPercent < 0)
        return;

    QStyleOptionViewItem o(option);
    o.rect = rect;
    // The option is resolved for the rectangle being painted, so the layout matches the card the
    // base delegate just drew.
    const UxPreviewCardStyleOption style = resolvedCardOption(o, index);
    const ProgressOverlay pill = progressOverlay(UxPreviewCardPainter::layout(style), style.displayMode,
                                                 card.progressPercent, style.font);
    if (!pill.shown)
        return;
    const UxTheme* theme = UxTheme::getInstance();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    QColor fill = theme->getCurrentModeSystemColor(UxTheme::ProgressFillColor);
    fill.setAlpha(148);
    QColor stroke = theme->getCurrentModeSystemColor(UxTheme::ProgressStrokeColor);
    stroke.setAlpha(28);
    painter->setPen(QPen(stroke, 1));
    painter->setBrush(fill);
    // A half-pixel inset puts the 1 px stroke on whole pixels.
    painter->drawRoundedRect(QRectF(pill.pill).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->setFont(style.font);
    if (!pill.bar.isEmpty())
        UxProgressBar::paintBar(painter, pill.bar, 0, 100, qBound(0, card.progressPercent, 100), false,
                                UxFluentDraw::getDevicePixelRatio(option.widget), option.direction,
                                option.state & QStyle::State_Enabled);
    painter->setPen(theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
    // Next to a bar the text is right-aligned; alone it is centred.
    painter->drawText(pill.text, pill.bar.isEmpty() ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter), pill.label);
    painter->restore();
}

#include "moc_ResourceCenterResourceCardDelegate.cpp"
