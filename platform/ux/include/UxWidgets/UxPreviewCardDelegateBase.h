#pragma once

#include <UxWidgets/UxDelegateBase.h>
#include <UxWidgets/UxPreviewCard.h>

#include <QPersistentModelIndex>

// Which action of which card was triggered, and where its button is (viewport coordinates): menus pop
// up at the anchor's bottom-left corner.
struct UxPreviewCardActionContext
{
    QPersistentModelIndex index;
    QString actionId;
    QRect anchorRect;
};
Q_DECLARE_METATYPE(UxPreviewCardActionContext)

// Paints the items of a list view as preview cards (media area with thumbnail or placeholder, title,
// secondary lines, source and status, corner tags, action buttons), tracks hover and press, hit-tests
// the action buttons and answers tool tips. Subclasses build the style option of an item
// (createCardOption) and may paint over the card (realDraw). GUI thread only; the view needs mouse
// tracking for hover.
class UxPreviewCardDelegateBase : public UxDelegateBase
{
    Q_OBJECT
public:
    explicit UxPreviewCardDelegateBase(QObject* parent = nullptr);
    ~UxPreviewCardDelegateBase() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QString itemToolTip(const QModelIndex& index, const QPoint& pos, const QStyleOptionViewItem& option) const override;

    // The card of an item: by default its title (role UserRole + 3100), pixmap (+ 3105) and actions
    // (+ 3107), card size and the item's rectangle.
    virtual UxPreviewCardStyleOption createCardOption(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The card inside the rectangle it was given; by default the rectangle itself.
    virtual QRectF adjustResolvedCardRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                                          const QRectF& rect) const;
    // Paints the card of `index` into `rect`.
    void realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const QRect& rect) const override;
    // The action button under `pos` (viewport coordinates): its position in the option's actions, or -1.
    virtual int hitTest(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;

    // The option of an item as painted: built, with its rectangle resolved.
    UxPreviewCardStyleOption resolvedCardOption(const QStyleOptionViewItem& option, const QModelIndex& index) const;

signals:
    void actionTriggered(const UxPreviewCardActionContext& context);
    void cardDoubleClicked(const QModelIndex& index);
    void cardReleased(const QModelIndex& index);

private:
    QPersistentModelIndex m_hoverIndex;
    int m_hoverAction = -1;
    QPersistentModelIndex m_pressIndex;
    int m_pressAction = -1;
};
