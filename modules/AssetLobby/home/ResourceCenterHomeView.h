#pragma once

#include "RecentRecoveryRegistry.h"

#include <ResourceCenterCardViewModel.h>
#include <ResourceCenterColumnWidths.h>
#include <TarsilonResourceOpen.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPreviewCardDelegateBase.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVector>
#include <QSize>
#include <QString>
#include <QWidget>

class QAbstractItemView;
class QAction;
class QSortFilterProxyModel;
class QStackedLayout;
class QStandardItem;
class QStandardItemModel;
class QTimer;
class QVariantAnimation;
class ResourceCenterCardListView;
class ResourceCenterPageFrame;
class ResourceCenterRecentModelsController;
class ResourceCenterResourceCardDelegate;
class ResourceCenterStateView;
class ResourceCenterThumbnailCaptureService;
class ZornaWindowDpiCoordinator;
class ResourceIndexService;
class UxDropDownButton;
class UxDropFileArea;
class UxHintButton;
class UxIconButtonDelegate;
class UxLabel;
class UxLineEdit;
class UxSegmentedControl;
class UxStyleButton;
class UxTableView;
struct ResourceCenterRecentStartupData;

// The display strings of one recent card.
struct RecentRowTexts {
    QString name;
    QString type;
    QString format;
    QString size;
    QString lastOpened;
    QString source;
    QString location;
    QString summary;
};

// The row texts of a card (type, format, size, last opened, source, location and the "·" summary).
RecentRowTexts buildRecentRowTexts(const ResourceCenterCardViewModel& card);
// The size text of a size state and byte count ("Calculating", a byte size, "Size unavailable", empty).
QString recentSizeText(int sizeState, qint64 sizeBytes);

// The resource centre's home page: brand row, hero line, the drop area with its browse dialogs, and the
// recent models as a searchable, sortable list shown as cards or as a table, with a state panel while
// the list is loading, empty or filtered to nothing. It owns the recent models controller, which talks
// to the resource index; every open request goes out through openTargetRequested.
class ResourceCenterHomeView : public QWidget
{
    Q_OBJECT
public:
    enum RecentViewMode : qint32 { Cards = 0, Table = 1 };
    enum RecentSortField : qint32 { Name = 0, Type = 1, Format = 2, LastOpened = 3, Size = 4, Source = 5, Path = 6 };
    enum ItemRole {
        CardViewModelRole = Qt::UserRole + 4600,
        SortValueRole = Qt::UserRole + 4601,
        FilterTextRole = Qt::UserRole + 4602,
    };
    static constexpr int ColumnCount = 8;
    static constexpr int ActionsColumn = 7;

    // `startupData` may be null; it is read during construction only. The services are not owned.
    ResourceCenterHomeView(ResourceIndexService* indexService, ResourceCenterThumbnailCaptureService* thumbnailService,
                           const ResourceCenterRecentStartupData* startupData, QWidget* parent = nullptr);
    ~ResourceCenterHomeView() override;

    // Null once the controller is gone.
    ResourceCenterRecentModelsController* recentModelsController() const;
    void setRecoveryAction(const RecentRecoveryRegistry::OfferedAction& action) { m_recoveryAction = action; }
    const RecentRecoveryRegistry::OfferedAction& recoveryAction() const { return m_recoveryAction; }

    // Focus for the Home node: the drop area (or its first control) when it is shown, else the search.
    void focusDefaultControl();

    // Recent list.
    void updateRow(int sourceRow, const ResourceCenterCardViewModel& card);
    ResourceCenterCardViewModel cardAt(const QModelIndex& index) const;
    QString resourceIdAt(const QModelIndex& index) const;
    int findSourceRow(const QString& resourceId) const;
    void updateContentState();
    void setLoadingIndicator(bool shown);
    void applySearchText(const QString& text);
    void applySort();
    void syncSortControls();
    void rebuildSortFieldMenu();
    void updateHeaderLabels();
    void updateViewModeControl();
    void applyViewMode();
    void refreshLastOpenedTexts();
    QList<ResourceCenterCardViewModel> selectedCards() const;
    void restoreSelection(const QSet<QString>& resourceIds, const QString& currentId);
    void clearCurrentIfNothingSelected();
    void emitRecentSelectionChanged();
    void updateRemoveSelectedButton();
    // Shows or hides the drop area; animated only when asked and the view is visible.
    void setDropAreaExpanded(bool expanded, bool animated = false);
    void updateDropAreaToggle();

    // Layout: table column widths, card grid and the recent header's density (merged, deferred steps).
    static QList<DownloadColumnSpec> tableColumnSpecs(int actionsWidth);
    // Each text column's widest text with its cell's paddings, header included; "Last Opened" and "Size" also
    // hold the widest text of each form they can come to show.
    QVector<int> columnTextWidths() const;
    // The column limits above fitted to the texts: the short columns (Type, Format, Last Opened, Size, Source)
    // are exactly as wide as their widest texts and never cut; Name and Path give way down to their
    // minimum and take all the remaining width.
    QList<DownloadColumnSpec> fittedColumnSpecs() const;
    // The widths for a viewport `width` wide: the fitted limits distributed; where they do not fit, Name and
    // Path shrink further, to 120 px; below that the table scrolls horizontally.
    DownloadColumnWidths solvedColumnWidths(int width) const;
    int actionsColumnWidth() const;
    void applyTableColumnWidths(bool force);
    void scheduleTableColumnFit();
    void resetColumnWidths();
    void applyCardLayout();
    void scheduleCardLayout();
    bool tryInitialCardLayout();
    void updateHeaderDensity();
    bool columnWidthsUserAdjusted() const { return m_columnWidthsUserAdjusted; }
    bool isDropAreaAnimating() const { return m_dropAreaAnimating; }

    // Entry actions: card and row buttons, the item menu, removal notices with undo, the missing-data
    // dialog, relocation and recovery.
    void handleCardAction(const UxPreviewCardActionContext& context);
    void handleRowButton(const QModelIndex& index, int button, const QVariant& data);
    void showRecentItemMenu(const UxPreviewCardActionContext& context);
    void showRemovedNotification(const ResourceCenterCardViewModel& card);
    void showRemovedBatchNotification(const QList<ResourceCenterCardViewModel>& cards);
    void trackRemovalNotification(int notificationId, const QList<ResourceCenterCardViewModel>& cards);
    void finishRemovalNotification(int notificationId);
    void forgetPendingRemoval(const QString& resourceId, const QString& recentId);
    void showOpenFolderFailedNotification(const ResourceCenterCardViewModel& card);
    void showRecentErrorNotice(const QString& title, const QString& text);
    void showMissingRecentDataDialog(const ResourceCenterCardViewModel& card, TarsilonResourceOpen::OpenMode mode);
    void chooseNewRecentLocation(const ResourceCenterCardViewModel& card, TarsilonResourceOpen::OpenMode mode);
    bool isRecoveryActionUsable() const;
    // The notification that covers an entry key ("<resource id>|<recent id>"), or -1.
    int removalNotificationFor(const QString& entryKey) const { return m_pendingRemovalNotification.value(entryKey, -1); }
    QList<int> trackedRemovalNotifications() const { return m_removalNotificationCards.keys(); }

    // State for callers and tests.
    RecentViewMode viewMode() const { return m_viewMode; }
    RecentSortField sortField() const { return m_sortField; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    bool isDropAreaExpanded() const { return m_dropAreaExpanded; }
    bool isLoadingIndicatorShown() const { return m_loadingIndicatorShown; }
    QStandardItemModel* sourceModel() const { return m_model; }
    QSortFilterProxyModel* cardsProxy() const { return m_cardsProxy; }
    QSortFilterProxyModel* tableProxy() const { return m_tableProxy; }
    ResourceCenterCardListView* cardList() const { return m_cardList; }
    ResourceCenterResourceCardDelegate* cardDelegate() const { return m_cardDelegate; }
    UxTableView* table() const { return m_table; }
    ResourceCenterStateView* statePanel() const { return m_statePanel; }
    QWidget* currentContentPage() const;
    UxLineEdit* searchField() const { return m_searchField; }
    UxDropFileArea* dropArea() const { return m_dropArea; }
    QWidget* dropAreaContainer() const { return m_dropAreaContainer; }
    UxStyleButton* dropAreaToggle() const { return m_dropAreaToggle; }
    UxDropDownButton* sortFieldButton() const { return m_sortFieldButton; }
    UxStyleButton* sortOrderButton() const { return m_sortOrderButton; }
    UxSegmentedControl* viewModeControl() const { return m_viewModeControl; }
    UxStyleButton* removeButton() const { return m_removeButton; }

    static QString sortFieldName(int field);
    static QString sortOrderText(int field, Qt::SortOrder order);

signals:
    void openTargetRequested(const TarsilonResourceOpen::OpenTarget& target);
    void recentSelectionChanged(const QList<ResourceCenterCardViewModel>& cards);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void connectSignals();
    void retranslate();
    void applyDialogDirectories();
    void onFilesFromDropArea(const QStringList& files);
    void onLoadingChanged(bool loading);
    void replaceAllRows(const QList<ResourceCenterCardViewModel>& cards);
    void upsertRow(const ResourceCenterCardViewModel& card);
    void removeRows(const QStringList& resourceIds);
    void updateRowSize(const QString& resourceId, int sizeState, qint64 sizeBytes);
    void appendRow(const ResourceCenterCardViewModel& card);
    void ensureColumns();
    void chooseSortField(int field);
    void toggleSortOrder();
    void onHeaderSortIndicatorChanged(int section, Qt::SortOrder order);
    void carrySelection(bool fromCards);
    void onViewSelectionChanged(bool fromCards);
    void openIndex(const QModelIndex& index);
    void openCurrentOf(QAbstractItemView* view);
    void removeSelected();
    void selectAllInVisiblePage();
    void updateTimer();
    void showHeaderMenu(const QPoint& pos);
    void finishDropAreaAnimation();
    void releaseDropAreaLocks();
    int dropAreaTargetHeight() const;
    UxNotificationOptions notificationOptions() const;
    int showUndoNotification(MessageBarInfo info, const QList<ResourceCenterCardViewModel>& cards);
    QWidget* dialogParent() const;
    void requestRecovery(const ResourceCenterCardViewModel& card);
    QAbstractItemView* visibleView() const;
    QString currentResourceId() const;
    QWidget* makeSeparatorSlot(const QString& name);

    QPointer<ResourceCenterRecentModelsController> m_controller;
    RecentRecoveryRegistry::OfferedAction m_recoveryAction;

    RecentViewMode m_viewMode = Cards;
    RecentSortField m_sortField = LastOpened;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    bool m_dropAreaExpanded = true;
    bool m_dropAreaAnimating = false;
    bool m_recentLoading = false;
    bool m_loadingIndicatorShown = false;
    bool m_recentUnreadable = false; // the last load of the list failed
    bool m_syncingSortIndicator = false;
    bool m_columnWidthsInitialized = false;
    bool m_columnWidthsUserAdjusted = false;
    bool m_applyingColumnWidths = false;
    bool m_columnFitScheduled = false;
    bool m_syncingSelection = false;
    bool m_cardLayoutScheduled = false;
    bool m_applyingCardLayout = false;
    bool m_initialCardLayoutPending = true;
    bool m_initialCardLayoutSettleScheduled = false;
    bool m_stackLayoutDisabled = false;
    QSize m_fullSortButtonSize;

    QHash<int, QList<ResourceCenterCardViewModel>> m_removalNotificationCards;
    QHash<int, QStringList> m_removalNotificationKeys;
    QHash<QString, int> m_pendingRemovalNotification;

    ResourceCenterPageFrame* m_frame = nullptr;
    UxLabel* m_productName = nullptr;
    UxStyleButton* m_dropAreaToggle = nullptr;
    UxLabel* m_heroLine = nullptr;
    QWidget* m_dropAreaContainer = nullptr;
    QWidget* m_dropAreaContent = nullptr;
    UxLabel* m_supportedResults = nullptr;
    UxDropFileArea* m_dropArea = nullptr;
    QVariantAnimation* m_dropAreaAnimation = nullptr;
    ZornaWindowDpiCoordinator* m_dpiCoordinator = nullptr;
    UxLabel* m_title = nullptr;
    UxLineEdit* m_searchField = nullptr;
    UxHintButton* m_searchHint = nullptr;
    UxDropDownButton* m_sortFieldButton = nullptr;
    UxStyleButton* m_sortOrderButton = nullptr;
    UxSegmentedControl* m_viewModeControl = nullptr;
    UxStyleButton* m_removeButton = nullptr;
    QAction* m_selectAllAction = nullptr;
    QWidget* m_recentHeader = nullptr;
    QWidget* m_recentContent = nullptr;
    QStackedLayout* m_stack = nullptr;
    ResourceCenterCardListView* m_cardList = nullptr;
    ResourceCenterResourceCardDelegate* m_cardDelegate = nullptr;
    UxTableView* m_table = nullptr;
    UxIconButtonDelegate* m_rowButtons = nullptr;
    ResourceCenterStateView* m_statePanel = nullptr;
    QTimer* m_relativeTimeTimer = nullptr;
    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_cardsProxy = nullptr;
    QSortFilterProxyModel* m_tableProxy = nullptr;
};
