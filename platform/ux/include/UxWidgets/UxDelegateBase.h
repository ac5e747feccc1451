#pragma once

#include <UxWidgets/IUxItemViewToolTipProvider.h>

#include <QStyledItemDelegate>

// Base of the library's item delegates: paints the cell background in the theme's colours and answers
// tool tips through itemToolTip (by default the item's Qt::ToolTipRole), always shown as plain text.
//
// paint() prepares the style option and hands it to realDraw(), the hook subclasses override, with the cell
// rectangle less the left and right margin; the default realDraw draws the row background
// (drawFluentStyle) and then the check box, icon and text
// (drawTextAndDecoration). A checkable, enabled item toggles on a left click on its check box and on
// Space or Select; editorEvent answers those events with the same check-box rectangle that is painted, and
// sizeHint makes room for it (items without a check box keep the style's size).
class UxDelegateBase : public QStyledItemDelegate, public IUxItemViewToolTipProvider
{
    Q_OBJECT
public:
    explicit UxDelegateBase(QObject* parent = nullptr);
    ~UxDelegateBase() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The hover and selection fill of the cell `option.rect`.
    void drawFluentStyle(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The check box, icon and text of an initialised option, in the theme's text colours; an option whose
    // state lacks State_Enabled is drawn in the disabled colours.
    void drawTextAndDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Where the check box of an initialised option lies (empty without a check indicator).
    static QRect checkBoxRect(const QStyleOptionViewItem& option);

    // Space in px kept free left and right of each cell: the rectangle handed to realDraw is inset by it
    // (default 0, negative values count as 0).
    void setLeftRightMargin(int margin);
    int getLeftRightMargin() const { return m_leftRightMargin; }
    // The size a row takes while its tree view animates an expansion. Our tree views animate with
    // QTreeView's own animation, which does not change row heights, so `size` comes back as it is.
    QSize applyTreeViewAnimationHeight(const QStyleOptionViewItem& option, const QModelIndex& index, const QSize& size) const;

    QString itemToolTip(const QModelIndex& index, const QPoint& pos, const QStyleOptionViewItem& option) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    // The painting hook: `option` is initialised from the index, `rect` the cell rectangle.
    virtual void realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                          const QRect& rect) const;

private:
    int m_leftRightMargin = 0;
};
