#pragma once

#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxPreviewCard.h>

#include <QList>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

class QAbstractItemModel;
class CanvasBackgroundCardDelegate;

// Item roles of the canvas background cards. The three preview-card roles are those the card delegate
// paints from; the others belong to the Personalization page.
enum CanvasBackgroundItemRole {
    CanvasBackgroundDisplayNameRole = Qt::UserRole + 3100,
    CanvasBackgroundPreviewRole = Qt::UserRole + 3105,
    CanvasBackgroundActionsRole = Qt::UserRole + 3107,
    CanvasBackgroundKindRole = Qt::UserRole + 7400,
    CanvasBackgroundValueRole = Qt::UserRole + 7401,
    CanvasBackgroundUserSkyboxItemRole = Qt::UserRole + 7402,
};

// The view settings both background grids use; null does nothing.
void configureCardListView(QListView* view);

// A grid of 16:9 background cards in 3 or 4 columns with 16 px gaps and a 4 px margin, sized to its
// content so it never scrolls. GUI thread only.
class CanvasBackgroundListView : public UxListView
{
    Q_OBJECT
public:
    static constexpr int CardGap = 16;
    static constexpr int CardMargin = 4;

    explicit CanvasBackgroundListView(QWidget* parent = nullptr);
    ~CanvasBackgroundListView() override;

    // Recomputes columns, cell and view size for `availableWidth` and the model's row count, and places the
    // items. Nothing without a model or delegate; nothing when the grid already fits.
    void updateCardGrid(int availableWidth, QAbstractItemModel* model, CanvasBackgroundCardDelegate* delegate);
    // Puts every item at its grid position; nothing before the first grid update.
    void applyCardPositions();

    int columnCount() const { return m_columnCount; }
    QSize cellSize() const { return m_cellSize; }
    bool isLayoutPending() const { return m_layoutPending; }

    void doItemsLayout() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void scheduleCardPositions();

    int m_columnCount = 0;
    QSize m_cellSize{-1, -1};
    bool m_layoutPending = false;
};

// Paints each item as a picture card (image, title over its lower edge, action buttons while hovered,
// accent outline when selected) and offers an inline title editor for editable items. The page listens to
// cardReleased, cardDoubleClicked and actionTriggered.
class CanvasBackgroundCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Where the parts of a card lie, in view coordinates.
    struct CardLayout
    {
        QRect card;
        QRect media;
        QRect title;
        QList<QRect> actions;
    };

    explicit CanvasBackgroundCardDelegate(QObject* parent = nullptr);
    ~CanvasBackgroundCardDelegate() override;

    QSize cardSize() const { return m_cardSize; }
    void setCardSize(const QSize& size) { m_cardSize = size; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    virtual UxPreviewCardStyleOption createCardOption(const QStyleOptionViewItem& option,
                                                      const QModelIndex& index) const;
    static CardLayout layout(const UxPreviewCardStyleOption& card);

signals:
    void cardReleased(const QModelIndex& index);
    void cardDoubleClicked(const QModelIndex& index);
    void actionTriggered(const QModelIndex& index, const QString& actionId);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QSize m_cardSize{256, 144};
    QPersistentModelIndex m_pressed;
};
