#pragma once

#include <UxWidgets/UxDelegateBase.h>
#include <UxWidgets/UxInlineActionButtonHelper.h>

#include <QFont>
#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QRect>
#include <QRectF>

class QAbstractItemView;
class QVariantAnimation;

// Geometry of one Download Center row. Unset rects are null.
struct DownloadRowLayout
{
    QRect content;
    QRect unreadDot;
    QRect title;
    QRectF currentTag;
    QRect resultTypeLine;
    QRect resultTypeValue;
    QRect dataFormatLine;
    QRect dataFormatValue;
    QRect stateLine0;
    QRect stateLine1; // unset when the row has a progress line
    QRect stateLine2;
    QRect actionsColumn;
    QRect detailsColumn;
    QList<QRect> detailLabelLines;
    QList<QRect> detailValueRects;
    QRect progressBar;
    QRect percentText;
};

// Paints one row of the Download Center's lists (title, details, state column with progress, inline action
// buttons) from the row roles of the page's model, reports clicked buttons and answers the row's tool tips.
//
// Create it with the list view as parent after the view's model is set; it watches that model and the
// view's viewport. Keeps no row data besides hover/press state, the busy bars it painted and four column
// width caches measured over all rows of a list. GUI thread only.
class ResourceCenterDownloadItemDelegate : public UxDelegateBase
{
    Q_OBJECT
public:
    explicit ResourceCenterDownloadItemDelegate(QAbstractItemView* parent);
    ~ResourceCenterDownloadItemDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    QString itemToolTip(const QModelIndex& index, const QPoint& pos, const QStyleOptionViewItem& option) const override;

    // True when `point` lies on one of the row's buttons.
    bool hitTest(const QModelIndex& index, const QPoint& point, const QStyleOptionViewItem& option) const;
    // Fills `content` with the tool tip at `position` (viewport coordinates); false when there is none.
    bool getItemToolTipContentAt(const QModelIndex& index, const QPoint& position, const QPoint& globalPosition,
                                 const QStyleOptionViewItem& option, UxToolTipContent* content) const;

    DownloadRowLayout computeRowLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    static bool hasProgressLine(const QModelIndex& index);
    static QStringList detailLabels();
    static QString actionLabel(const QString& id);
    // The row's inline buttons, in order; each carries its id as data.
    static QList<UxDelegateIconButtonData> rowActions(const QModelIndex& index);
    QList<UxInlineActionButtonHelper::ButtonLayout> actionButtonLayouts(const QStyleOptionViewItem& option,
                                                                       const QModelIndex& index) const;

    int detailsColumnWidth(const QModelIndex& index) const;
    int completedStateColumnWidth(const QModelIndex& index) const;
    int actionColumnWidth(const QStyleOptionViewItem& option, const QModelIndex& index, bool completed) const;

    void invalidateLayoutCaches();
    void repaintRow(const QModelIndex& index);
    void advanceBusyAnimation();
    void stopBusyAnimation();

    // For tests: whether the busy animation runs and how many busy bars it tracks.
    bool busyAnimationRunning() const;
    int busyBarCount() const { return m_busyBars.size(); }
    // How often a column width was measured over the rows (cache misses).
    int measureCount() const { return m_measureCount; }

signals:
    void actionTriggered(const QString& key, const QString& actionId);

protected:
    void realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const QRect& rect) const override;

private:
    struct WidthCache
    {
        bool valid = false;
        QFont font;
        QString keyText;
        int width = 0;
    };

    void handleModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void clearInteraction();
    QAbstractItemView* view() const;

    UxInlineActionButtonHelper::ButtonInteractionState m_interaction;
    QVariantAnimation* m_busyAnimation = nullptr;
    mutable QHash<QPersistentModelIndex, QRect> m_busyBars;
    mutable WidthCache m_detailsWidth{false, QFont(), QString(), 200};
    mutable WidthCache m_completedStateWidth{false, QFont(), QString(), 200};
    mutable WidthCache m_activeActionsWidth{false, QFont(), QString(), 192};
    mutable WidthCache m_completedActionsWidth{false, QFont(), QString(), 192};
    mutable int m_measureCount = 0;
};
