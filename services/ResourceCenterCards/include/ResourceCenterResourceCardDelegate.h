#pragma once

#include <UxWidgets/UxPreviewCardDelegateBase.h>

#include <QSize>

// Paints resource cards (the ResourceCenterCardViewModel of each item, role CardViewModelRole) as
// preview cards of at most `cardSize` centred in cells of `cellSize`, with the themed placeholder for
// cards without a thumbnail and a progress pill over the media of busy cards (progress state 3 or 4).
// The owner may change both sizes at any time; the delegate never does. GUI thread only.
class ResourceCenterResourceCardDelegate : public UxPreviewCardDelegateBase
{
    Q_OBJECT
public:
    static constexpr int CardViewModelRole = Qt::UserRole + 4600;

    // Where the progress pill and its parts go; `shown` is false when there is nothing to draw.
    struct ProgressOverlay
    {
        bool shown = false;
        QRect pill;
        QRect content;
        QRect bar;  // empty when the content is too narrow for a bar of 3 px beside the text
        QRect text;
        QString label; // "0%" … "100%"
    };

    ResourceCenterResourceCardDelegate(const QSize& cardSize, const QSize& cellSize, QObject* parent = nullptr);

    QSize cardSize() const { return m_cardSize; }
    void setCardSize(const QSize& size) { m_cardSize = size; }
    QSize cellSize() const { return m_cellSize; }
    void setCellSize(const QSize& size) { m_cellSize = size; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    UxPreviewCardStyleOption createCardOption(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QRectF adjustResolvedCardRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                                  const QRectF& rect) const override;
    void realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const QRect& rect) const override;

    // The pill of a busy card laid out as `layout`, for `percent` (negative: none) in `font`.
    static ProgressOverlay progressOverlay(const UxPreviewCardLayout& layout, int displayMode, int percent,
                                           const QFont& font);
    // The card rectangle in an item rectangle: the item inset by 4 px left and right and 2 px top and
    // bottom, reduced to at most `cardSize` and centred.
    static QRect cardRectIn(const QRect& itemRect, const QSize& cardSize);

private:
    QSize m_cardSize;
    QSize m_cellSize;
};
