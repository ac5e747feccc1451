/*
 * Builds and runs the resource-centre home page: a drop area that can be collapsed and turns
 * dropped files into open requests, a header with search, sort, view-mode and remove controls, and
 * the recent-models list. The recent models controller created here fills one item model through
 * its signals (whole lists, single upserts, removals, size updates). Two sorting proxies over that
 * model feed a card list and a table, and a stacked layout shows one of them or a state panel for
 * the loading, empty and no-match cases. Selection is mirrored between the two views by resource
 * id, and m_syncingSelection and m_syncingSortIndicator suppress the echo of changes made by code.
 * Open requests leave either as openTargetRequested or through the controller's requestOpen.
 */
#include "ResourceCenterHomeView.h"

#include "ResourceCenterHomeViewText.h"
#include "ResourceCenterRecentModelsController.h"
#include "ResourceCenterRecentNameDelegate.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <ResourceCenterCardListView.h>
#include <ResourceCenterDisplayFormatter.h>
#include <ResourceCenterPageFrame.h>
#include <ResourceCenterResourceCardDelegate.h>
#include <ResourceCenterStateView.h>
#include <TarsilonFilePolicy.h>
#include <TarsilonFocusOrderController.h>
#include <ZornaWindowDpiCoordinator.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxDropFileArea.h>
#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconButtonDelegate.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxSeparator.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTableView.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxWidget.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

// Used for the warnings about recent-list load, remove and restore failures.
Q_LOGGING_CATEGORY(lcHomeView, "tarsilon.home.view")

namespace {
// Short aliases for the table view's elide-mode and cell-kind roles, written into every item by
// appendRow and updateRow.
constexpr int Role2057 = UxTableView::ElideModeRole;
constexpr int Role2058 = UxTableView::CellKindRole;

// Maps the column order of HeaderTexts: Name, Last Opened and Path are left aligned, Size is right
// aligned, and Type, Format, Source and the last column are centred.
Qt::Alignment columnAlignment(int column)
{
    switch (column) {
    case 0: case 3: case 6: return Qt::AlignLeft | Qt::AlignVCenter;
    case 4: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignCenter;
    }
}

// Indexed both by column and by sort field (see sortFieldName). The texts are only marked for
// translation here and are translated where they are used. The final entry is empty, and
// updateHeaderLabels gives every column from ActionsColumn on an empty header anyway.
const char* const HeaderTexts[ResourceCenterHomeView::ColumnCount] = {
    QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Name"),        QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Type"),
    QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Format"),      QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Last Opened"),
    QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Size"),        QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Source"),
    QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Path"),        ""};

// Rows with equal sort values keep their source order (the order the cards were delivered in), whatever
// order the proxy showed before.
class RecentSortProxy : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Two calls to the base comparison separate "less", "greater" and "equal". For example, two
    // cards with the same name at source rows 2 and 5 show 2 before 5 whether the sort is
    // ascending or descending.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        if (QSortFilterProxyModel::lessThan(left, right))
            return true;
        if (QSortFilterProxyModel::lessThan(right, left))
            return false;
        // Descending sorts call this with the arguments swapped: swap the tie-break as well.
        return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
    }
};

// Both proxies sort on SortValueRole instead of the display text, so dates and byte counts compare
// as numbers. They filter over every column (-1) on FilterTextRole without regard to case, and
// with dynamic sorting an updated row moves to its new place without a new sort call.
QSortFilterProxyModel* makeProxy(QStandardItemModel* model, QObject* parent)
{
    auto* proxy = new RecentSortProxy(parent);
    proxy->setSourceModel(model);
    proxy->setSortRole(ResourceCenterHomeView::SortValueRole);
    proxy->setFilterRole(ResourceCenterHomeView::FilterTextRole);
    proxy->setFilterKeyColumn(-1);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->setDynamicSortFilter(true);
    return proxy;
}

// Any value that is not a card gives a default card whose resourceId is empty, and callers treat
// that as "no card".
ResourceCenterCardViewModel cardFromVariant(const QVariant& value)
{
    return value.canConvert<ResourceCenterCardViewModel>() ? value.value<ResourceCenterCardViewModel>()
                                                           : ResourceCenterCardViewModel();
}

// A null page, or no focus widget at all, counts as focus not inside.
bool focusInside(const QWidget* page)
{
    const QWidget* focus = QApplication::focusWidget();
    return page && focus && (focus == page || page->isAncestorOf(focus));
}
} // namespace

// None gives an empty string, Calculating gives its label, and Known with a positive byte count
// gives the formatted size. Every other combination, such as Known with 0 bytes or a state not
// listed here, reads "Size unavailable".
QString recentSizeText(int sizeState, qint64 sizeBytes)
{
    if (sizeState == SizeNone)
        return QString();
    if (sizeState == SizeCalculating)
        return QCoreApplication::translate("ResourceCenterCardViewModel", "Calculating");
    if (sizeState == SizeKnown && sizeBytes > 0)
        return ResourceCenterDisplayFormatter::formatByteSize(sizeBytes);
    return QCoreApplication::translate("ResourceCenterCardViewModel", "Size unavailable");
}

namespace {
// A blank type becomes "Model", and blank format or size parts are left out. For example, type
// "Mesh", no format and size "3 MB" give "Mesh · 3 MB".
QString summaryOf(const QString& type, const QString& format, const QString& size)
{
    QStringList parts{blank(type) ? QCoreApplication::translate("ResourceCenterDisplayFormatter", "Model") : type};
    if (!blank(format))
        parts.append(format);
    if (!blank(size))
        parts.append(size);
    return parts.join(QStringLiteral(" · "));
}
} // namespace

// Turns a card into the per-column texts. Each field is derived from the card's raw data, and the
// card's stored texts are used only as fallbacks.
RecentRowTexts buildRecentRowTexts(const ResourceCenterCardViewModel& card)
{
    RecentRowTexts texts;
    texts.name = card.name;
    texts.type = ResourceCenterDisplayFormatter::formatDataType(card.dataTypeId);
    texts.format = ResourceCenterDisplayFormatter::formatFileFormat(card.formatText);
    texts.size = recentSizeText(card.sizeState, card.sizeBytes);
    texts.lastOpened = ResourceCenterDisplayFormatter::formatLastOpened(card.lastOpenedTime);
    // The formatter can return nothing for a time, and then the text that came with the card is
    // kept.
    if (blank(texts.lastOpened))
        texts.lastOpened = card.lastOpenedText;
    // An override wins. Otherwise origins 0, 1 and 2 get their labels, and any other origin leaves
    // the source empty.
    if (!blank(card.sourceTextOverride))
        texts.source = card.sourceTextOverride;
    else if (card.origin == 0)
        texts.source = QCoreApplication::translate("ResourceCenterHomeView", "Local");
    else if (card.origin == 1)
        texts.source = QStringLiteral("Vespira");
    else if (card.origin == 2)
        texts.source = QCoreApplication::translate("ResourceCenterHomeView", "Vespira Local");
    // A local path wins over the locator key, and "-" stands in when both are blank. Only the
    // path-like origins 0 and 2 are converted to native separators, and the "-" placeholder never
    // is.
    texts.location = !blank(card.localPath) ? card.localPath : card.normalizedLocatorKey;
    if (blank(texts.location))
        texts.location = QStringLiteral("-");
    else if (card.origin == 0 || card.origin == 2)
        texts.location = QDir::toNativeSeparators(texts.location);
    texts.summary = summaryOf(texts.type, texts.format, texts.size);
    return texts;
}

namespace {

// The state panel's text without rows; an index that could not be read is kept as it is, so the list is
// missing, not empty.
QString emptyListText(bool unreadable)
{
    return unreadable ? QCoreApplication::translate("ResourceCenterHomeView",
                                                    "Recent models could not be read. They are kept, and are read "
                                                    "again when the viewer next starts.")
                      : QCoreApplication::translate("ResourceCenterHomeView",
                                                    "Local and Vespira models will appear here once loaded successfully.");
}

} // namespace

// The order matters: the controls must exist before the controller and the signal wiring use them,
// and the controller is wired in connectSignals before it is asked for any data, so its first
// signals already reach the view. The relative-time timer ticks once a minute.
ResourceCenterHomeView::ResourceCenterHomeView(ResourceIndexService* indexService,
                                               ResourceCenterThumbnailCaptureService* thumbnailService,
                                               const ResourceCenterRecentStartupData* startupData, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ResourceCenterHomePage"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    buildControls();
    m_controller = new ResourceCenterRecentModelsController(indexService, thumbnailService, this);
    m_relativeTimeTimer = new QTimer(this);
    m_relativeTimeTimer->setInterval(60000);
    m_dpiCoordinator = new ZornaWindowDpiCoordinator(this);
    m_dpiCoordinator->setTargetWidget(this);
    connectSignals();

    // Without a settings manager the drop area starts expanded.
    setDropAreaExpanded(AppSettingsManager::instance() ? AppSettingsManager::instance()->getResourceCenterHomeDropAreaExpanded()
                                                       : true);
    applyDialogDirectories();
    retranslate();
    updateContentState();
    rebuildSortFieldMenu();
    updateRemoveSelectedButton();
    updateHeaderLabels();
    applyViewMode();

    // Start-up data is only tried when both it and the controller exist. If the controller refuses
    // it, or there is none, the list is loaded instead.
    if (!(startupData && m_controller && m_controller->applyStartupData(*startupData)) && m_controller)
        m_controller->loadRecentModels();
}

ResourceCenterHomeView::~ResourceCenterHomeView()
{
    // Notices still open finalize what they cover, then close.
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // Disconnects before closing, so a notificationClosed raised by the loop below cannot reach
    // finishRemovalNotification a second time during destruction.
    disconnect(notifications, nullptr, this, nullptr);
    const QList<int> ids = m_removalNotificationCards.keys();
    for (int id : ids) {
        finishRemovalNotification(id);
        notifications->closeNotification(id);
    }
}

ResourceCenterRecentModelsController* ResourceCenterHomeView::recentModelsController() const
{
    return m_controller.data();
}

QWidget* ResourceCenterHomeView::makeSeparatorSlot(const QString& name)
{
    return createResourceCenterToolbarSeparator(name);
}

// Builds the widget tree top-down: the brand row and hero line in the frame header, then the drop
// area, the recent header and the stacked recent content in the body. It also creates the model,
// both proxies, the views and their delegates, but wires no signals.
void ResourceCenterHomeView::buildControls()
{
    const UxTheme* theme = UxTheme::getInstance();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_frame = new ResourceCenterPageFrame(this);
    outer->addWidget(m_frame, 1);

    // Brand row and hero line.
    auto* brand = new UxWidget(m_frame->headerWidget());
    brand->setObjectName(QStringLiteral("ResourceCenterBrandRow"));
    auto* brandLayout = new QHBoxLayout(brand);
    brandLayout->setContentsMargins(0, 0, 0, 0);
    brandLayout->setSpacing(12);
    auto* logo = new UxIconLabel(brand);
    logo->setFixedSize(48, 48);
    logo->setIconSize(QSize(48, 48));
    logo->setAlignment(Qt::AlignCenter);
    logo->setIcon(UxIcon::getSvgIcon(QStringLiteral(":/TarsilonHost/Resources/Icon/tarsilon_app_logo_neutral.svg"),
                                     QSize(48, 48), 0, 0, theme->getCurrentModeSystemColor(0)));
    m_productName = new UxLabel(brand);
    m_productName->setTextStyle(6);
    m_dropAreaToggle = new UxStyleButton(brand);
    m_dropAreaToggle->setObjectName(QStringLiteral("ResourceCenterDropAreaToggleButton"));
    m_dropAreaToggle->setIcon(UxIcon::getFluentIcon(0xF78E, 16));
    m_dropAreaToggle->setButtonStyle(3);
    m_dropAreaToggle->setCheckable(true);
    m_dropAreaToggle->setSubtle(true);
    m_dropAreaToggle->setNeutralTheme(true);
    m_dropAreaToggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    brandLayout->addWidget(logo, 0, Qt::AlignVCenter);
    brandLayout->addWidget(m_productName, 0, Qt::AlignVCenter);
    brandLayout->addStretch(1);
    brandLayout->addWidget(m_dropAreaToggle, 0, Qt::AlignVCenter);
    m_heroLine = new UxLabel(m_frame->headerWidget());
    m_heroLine->setTextStyle(5);
    m_heroLine->setWordWrap(true);
    m_frame->headerLayout()->addWidget(brand);
    m_frame->headerLayout()->addWidget(m_heroLine);

    // Drop area.
    QVBoxLayout* body = m_frame->bodyLayout();
    body->setSpacing(0);
    // The container's height is fixed by policy and animated through setFixedHeight (see
    // connectSignals). The content inside it is top aligned, so a changing container height
    // reveals or hides it from the bottom up.
    m_dropAreaContainer = new QWidget(m_frame->bodyWidget());
    m_dropAreaContainer->setObjectName(QStringLiteral("ResourceCenterDropAreaContainer"));
    m_dropAreaContainer->setMinimumHeight(0);
    m_dropAreaContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* containerLayout = new QVBoxLayout(m_dropAreaContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    containerLayout->setAlignment(Qt::AlignTop);
    auto* dropContent = m_dropAreaContent = new QWidget(m_dropAreaContainer);
    dropContent->setObjectName(QStringLiteral("ResourceCenterDropAreaContent"));
    dropContent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* contentLayout = new QVBoxLayout(dropContent);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->setAlignment(Qt::AlignTop);
    m_supportedResults = new UxLabel(dropContent);
    m_supportedResults->setTextStyle(4);
    m_supportedResults->setTextColor(theme->getCurrentModeSystemColor(4));
    m_supportedResults->setWordWrap(true);
    m_supportedResults->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_dropArea = new UxDropFileArea(dropContent);
    m_dropArea->setObjectName(QStringLiteral("ResourceCenterDropArea"));
    m_dropArea->setDisplayScale(2);
    m_dropArea->setMinimumHeight(256);
    m_dropArea->setAcceptedSuffixes(TarsilonFilePolicy::supportedSuffixes());
    m_dropArea->setDragFeedbackMode(1);
    m_dropArea->setEventTarget(this);
    m_dropArea->setIcon(UxIcon::getSvgIcon(QStringLiteral(":/TarsilonHost/Resources/Icon/drop_area_upload.svg"),
                                           QSize(64, 64), 0, 0, theme->getCurrentModeSystemColor(0)));
    m_dropArea->setInlineIconSize(64);
    m_dropArea->setOverlayFluentIcon(0xE8DA);
    m_dropArea->setBrowseFileFilter(TarsilonFilePolicy::openFileDialogFilter());
    contentLayout->addWidget(m_supportedResults);
    contentLayout->addSpacing(24);
    contentLayout->addWidget(m_dropArea);
    contentLayout->addSpacing(16);
    containerLayout->addWidget(dropContent);
    // Its values drive the container height over 300 ms; finishDropAreaAnimation runs when it
    // ends.
    m_dropAreaAnimation = new QVariantAnimation(this);
    m_dropAreaAnimation->setDuration(300);
    m_dropAreaAnimation->setEasingCurve(QEasingCurve::InOutSine);

    // Recent header.
    auto* header = new UxWidget(m_frame->bodyWidget());
    m_recentHeader = header;
    header->setObjectName(QStringLiteral("ResourceCenterRecentHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    m_title = new UxLabel(header);
    m_title->setTextStyle(4);
    m_searchField = new UxLineEdit(header);
    m_searchField->setClearButtonVisible(true);
    m_searchField->setMinimumWidth(240);
    m_searchField->setMaximumWidth(336);
    m_searchHint = new UxHintButton(header);
    m_searchHint->setObjectName(QStringLiteral("ResourceCenterRecentSearchHintButton"));
    m_searchHint->setDisplayMode(UxHintButton::ToolTipMode);
    m_searchHint->setSubtle(true);
    m_searchHint->setNeutralTheme(true);
    auto* sortGroup = new UxWidget(header);
    sortGroup->setObjectName(QStringLiteral("ResourceCenterRecentSortGroup"));
    auto* sortLayout = new QHBoxLayout(sortGroup);
    sortLayout->setContentsMargins(0, 0, 0, 0);
    sortLayout->setSpacing(0);
    m_sortFieldButton = new UxDropDownButton(sortGroup);
    m_sortFieldButton->setObjectName(QStringLiteral("ResourceCenterRecentSortFieldButton"));
    m_sortFieldButton->setIcon(UxIcon::getFluentIcon(0xE8CB, 16));
    m_sortFieldButton->setButtonStyle(1);
    m_sortFieldButton->setSubtle(true);
    m_sortOrderButton = new UxStyleButton(sortGroup);
    m_sortOrderButton->setObjectName(QStringLiteral("ResourceCenterRecentSortOrderButton"));
    m_sortOrderButton->setButtonStyle(3);
    m_sortOrderButton->setSubtle(true);
    sortLayout->addWidget(m_sortFieldButton);
    sortLayout->addWidget(makeSeparatorSlot(QStringLiteral("ResourceCenterRecentSortDirectionSeparator")));
    sortLayout->addWidget(m_sortOrderButton);
    m_viewModeControl = new UxSegmentedControl(header);
    m_viewModeControl->setObjectName(QStringLiteral("ResourceCenterRecentViewModeControl"));
    m_viewModeControl->setDisplayPolicy(0);
    m_removeButton = new UxStyleButton(header);
    m_removeButton->setObjectName(QStringLiteral("ResourceCenterRemoveSelectedRecentButton"));
    m_removeButton->setIcon(UxIcon::getFluentIcon(0xE74D, 16));
    m_removeButton->setSubtle(true);
    m_removeButton->setEnabled(false);
    headerLayout->addWidget(m_title, 0, Qt::AlignVCenter);
    headerLayout->addSpacing(24);
    headerLayout->addWidget(m_searchField, 0, Qt::AlignVCenter);
    headerLayout->addSpacing(4);
    headerLayout->addWidget(m_searchHint, 0, Qt::AlignVCenter);
    headerLayout->addSpacing(16);
    headerLayout->addWidget(sortGroup, 0, Qt::AlignVCenter);
    headerLayout->addSpacing(16);
    headerLayout->addWidget(m_viewModeControl, 0, Qt::AlignVCenter);
    headerLayout->addWidget(makeSeparatorSlot(QStringLiteral("ResourceCenterRecentActionGroupSeparator")), 0,
                            Qt::AlignVCenter);
    headerLayout->addWidget(m_removeButton, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);

    // A widget-scoped Ctrl+A that selects all cards or rows. It is added to each header control
    // and to each widget in that control's focus-proxy chain, so it also fires when the proxy has
    // focus.
    m_selectAllAction = new QAction(this);
    m_selectAllAction->setObjectName(QStringLiteral("ResourceCenterSelectAllRecentAction"));
    m_selectAllAction->setShortcut(QKeySequence::SelectAll);
    m_selectAllAction->setShortcutContext(Qt::WidgetShortcut);
    m_selectAllAction->setAutoRepeat(false);
    for (QWidget* w : {static_cast<QWidget*>(m_sortFieldButton), static_cast<QWidget*>(m_sortOrderButton),
                       static_cast<QWidget*>(m_viewModeControl), static_cast<QWidget*>(m_removeButton)}) {
        for (QWidget* target = w; target; target = target->focusProxy())
            target->addAction(m_selectAllAction);
    }

    // Recent content: card list, table, state panel.
    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_cardsProxy = makeProxy(m_model, this);
    m_tableProxy = makeProxy(m_model, this);
    for (QSortFilterProxyModel* proxy : {m_cardsProxy, m_tableProxy})
        proxy->sort(LastOpened, Qt::DescendingOrder);

    m_recentContent = new QWidget(m_frame->bodyWidget());
    m_recentContent->setObjectName(QStringLiteral("ResourceCenterRecentContentWidget"));
    m_recentContent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stack = new QStackedLayout(m_recentContent);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    m_cardList = new ResourceCenterCardListView(m_recentContent);
    m_cardList->setObjectName(QStringLiteral("ResourceCenterRecentListView"));
    m_cardList->setViewMode(QListView::IconMode);
    m_cardList->setResizeMode(QListView::Adjust);
    m_cardList->setMovement(QListView::Static);
    m_cardList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_cardList->setUniformItemSizes(true);
    m_cardList->setItemWidthPolicy(1);
    m_cardList->setUniformItemWidth(264);
    m_cardList->setItemHeight(264);
    m_cardList->setMouseTracking(true);
    m_cardList->viewport()->setMouseTracking(true);
    m_cardList->setSpacing(16);
    m_cardList->setSelectionRectVisible(true);
    m_cardList->setSubtle(true);
    m_cardList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_cardList->setModel(m_cardsProxy);
    m_cardDelegate = new ResourceCenterResourceCardDelegate(QSize(256, 256), QSize(264, 264), m_cardList);
    m_cardList->setItemDelegate(m_cardDelegate);
    // Card layout is skipped while the drop area animates. Otherwise the first full layout is
    // tried, a pending first layout is deferred, and later resizes re-lay the cards at once only
    // while the card list is the visible page.
    m_cardList->setResizeHook([this] {
        if (m_dropAreaAnimating)
            return;
        if (tryInitialCardLayout())
            return;
        if (m_initialCardLayoutPending)
            scheduleCardLayout();
        else if (isVisible() && m_viewMode == Cards && m_stack->currentWidget() == m_cardList)
            applyCardLayout();
    });

    m_table = new UxTableView(m_recentContent);
    m_table->setObjectName(QStringLiteral("ResourceCenterRecentTableView"));
    m_table->setSubtle(true);
    m_table->setModel(m_tableProxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    m_table->setDefaultRowHeight(40);
    m_table->setHeaderHeight(32);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The name column and the actions column get their own delegates. Every other column uses the
    // table's default.
    m_table->setItemDelegateForColumn(0, new ResourceCenterRecentNameDelegate(m_table));
    // Draws the Open, Open Folder and Remove buttons that updateRow stores in each row's actions
    // item.
    m_rowButtons = new UxIconButtonDelegate(m_table);
    m_rowButtons->setDensity(0);
    m_rowButtons->setRevealPolicy(1);
    m_table->setItemDelegateForColumn(ActionsColumn, m_rowButtons);

    m_statePanel = new ResourceCenterStateView(m_recentContent);
    m_statePanel->setObjectName(QStringLiteral("ResourceCenterRecentStateWidget"));
    m_statePanel->setStateKind(0);
    m_statePanel->setIcon(UxIcon::getFluentIcon(0xE7AA, 64, 64, 64));
    m_statePanel->setStateColor(theme->getCurrentModeSystemColor(4));

    // The state panel is shown until updateContentState picks the page for the current data.
    m_stack->addWidget(m_cardList);
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_statePanel);
    m_stack->setCurrentWidget(m_statePanel);

    body->addWidget(m_dropAreaContainer);
    body->addWidget(header);
    body->addSpacing(24);
    body->addWidget(m_recentContent, 1);

    // Size and show changes of the views and their viewports are watched so column fits and card
    // layouts can be scheduled (see eventFilter).
    for (QObject* o : {static_cast<QObject*>(m_cardList), static_cast<QObject*>(m_table),
                       static_cast<QObject*>(m_cardList->viewport()), static_cast<QObject*>(m_table->viewport())})
        o->installEventFilter(this);
}

void ResourceCenterHomeView::connectSignals()
{
    if (AppSettingsManager* settings = AppSettingsManager::instance()) {
        connect(settings, &AppSettingsManager::lastOpenFileDialogDirectoryChanged, this,
                &ResourceCenterHomeView::applyDialogDirectories);
        connect(settings, &AppSettingsManager::lastOpenFolderDialogDirectoryChanged, this,
                &ResourceCenterHomeView::applyDialogDirectories);
        // A preference change from anywhere moves the drop area, and it only animates while the
        // page is visible.
        connect(settings, &AppSettingsManager::resourceCenterHomeDropAreaExpandedChanged, this,
                [this](bool expanded) { setDropAreaExpanded(expanded, isVisible()); });
    }
    // The toggle only stores the preference; the setting's change signal moves the drop area.
    connect(m_dropAreaToggle, &QAbstractButton::clicked, this, [this] {
        if (AppSettingsManager* settings = AppSettingsManager::instance())
            settings->setResourceCenterHomeDropAreaExpanded(!m_dropAreaExpanded);
        else
            setDropAreaExpanded(!m_dropAreaExpanded, isVisible());
    });
    // Values that arrive after the animation was marked finished are ignored, and negative heights
    // are clamped to 0.
    connect(m_dropAreaAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (!m_dropAreaAnimating)
            return;
        m_dropAreaContainer->setFixedHeight(qMax(0, value.toInt()));
        updateGeometry();
    });
    connect(m_dropAreaAnimation, &QVariantAnimation::finished, this, &ResourceCenterHomeView::finishDropAreaAnimation);
    // Screen or scale changes refit the columns and the cards (merged while the window settles).
    auto refit = [this] {
        scheduleTableColumnFit();
        scheduleCardLayout();
    };
    connect(m_dpiCoordinator, &ZornaWindowDpiCoordinator::transitionRefreshRequested, this, refit);
    connect(m_dpiCoordinator, &ZornaWindowDpiCoordinator::metricsChanged, this, refit);
    // Dropped files and rejected files take the same path, so rejected files are also forwarded as
    // an open target.
    connect(m_dropArea, &UxDropFileArea::filesDropped, this,
            [this](const QStringList& files, int) { onFilesFromDropArea(files); });
    connect(m_dropArea, &UxDropFileArea::filesRejected, this, &ResourceCenterHomeView::onFilesFromDropArea);
    connect(m_searchField, &QLineEdit::textChanged, this, &ResourceCenterHomeView::applySearchText);
    connect(m_relativeTimeTimer, &QTimer::timeout, this, &ResourceCenterHomeView::refreshLastOpenedTexts);
    // Button data 1 means table and anything else means cards, matching updateViewModeControl.
    // Choosing the mode already shown does nothing.
    connect(m_viewModeControl, &UxSegmentedControl::currentChanged, this, [this](int index) {
        const RecentViewMode mode = m_viewModeControl->buttonData(index).toInt() == 1 ? Table : Cards;
        if (mode == m_viewMode)
            return;
        m_viewMode = mode;
        applyViewMode();
    });
    connect(m_sortOrderButton, &QAbstractButton::clicked, this, &ResourceCenterHomeView::toggleSortOrder);
    connect(this, &ResourceCenterHomeView::recentSelectionChanged, this,
            &ResourceCenterHomeView::updateRemoveSelectedButton);
    connect(m_removeButton, &QAbstractButton::clicked, this, &ResourceCenterHomeView::removeSelected);
    connect(m_selectAllAction, &QAction::triggered, this, &ResourceCenterHomeView::selectAllInVisiblePage);

    ResourceCenterRecentModelsController* c = m_controller.data();
    connect(c, &ResourceCenterRecentModelsController::recentModelsLoadingChanged, this,
            &ResourceCenterHomeView::onLoadingChanged);
    connect(c, &ResourceCenterRecentModelsController::recentModelsChanged, this, &ResourceCenterHomeView::replaceAllRows);
    connect(c, &ResourceCenterRecentModelsController::recentModelUpserted, this, &ResourceCenterHomeView::upsertRow);
    connect(c, &ResourceCenterRecentModelsController::recentModelRowsRemoved, this, &ResourceCenterHomeView::removeRows);
    connect(c, &ResourceCenterRecentModelsController::recentModelDataSizeChanged, this,
            [this](const QString& id, ResourceCenterCardSizeState state, qint64 bytes) { updateRowSize(id, state, bytes); });
    // Marks the list unreadable so the empty state explains why. The next replaceAllRows clears
    // the mark.
    connect(c, &ResourceCenterRecentModelsController::recentModelsLoadFailed, this, [this](const QString& message) {
        qCWarning(lcHomeView).noquote() << "Failed to load recent model cards:" << message;
        m_recentUnreadable = true;
        updateContentState();
    });
    connect(c, &ResourceCenterRecentModelsController::openTargetRequested, this,
            &ResourceCenterHomeView::openTargetRequested);
    connect(c, &ResourceCenterRecentModelsController::recentModelRemoved, this,
            &ResourceCenterHomeView::showRemovedNotification);
    connect(c, &ResourceCenterRecentModelsController::recentModelsRemoved, this,
            &ResourceCenterHomeView::showRemovedBatchNotification);
    connect(c, &ResourceCenterRecentModelsController::recentModelRemovalSuperseded, this,
            &ResourceCenterHomeView::forgetPendingRemoval);
    connect(c, &ResourceCenterRecentModelsController::recentModelOpenTargetMissing, this,
            &ResourceCenterHomeView::showMissingRecentDataDialog);
    connect(c, &ResourceCenterRecentModelsController::recentModelShowLocalTargetFailed, this,
            &ResourceCenterHomeView::showOpenFolderFailedNotification);
    connect(c, &ResourceCenterRecentModelsController::recentModelRemoveFailed, this, [this](const QString& message) {
        qCWarning(lcHomeView).noquote() << "Failed to remove recent model:" << message;
        showRecentErrorNotice(homeText("Remove from Recent Failed"), homeText("The list was reloaded."));
    });
    connect(c, &ResourceCenterRecentModelsController::recentModelRestoreFailed, this, [this](const QString& message) {
        qCWarning(lcHomeView).noquote() << "Failed to restore recent model:" << message;
        showRecentErrorNotice(homeText("Restore to Recent Failed"), homeText("The list was reloaded."));
    });
    // Any notification that closes is passed to finishRemovalNotification, which works out whether
    // it was a removal notice.
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, this,
            &ResourceCenterHomeView::finishRemovalNotification);
    connect(m_cardDelegate, &UxPreviewCardDelegateBase::actionTriggered, this, &ResourceCenterHomeView::handleCardAction);
    connect(m_cardDelegate, &UxPreviewCardDelegateBase::cardDoubleClicked, this, &ResourceCenterHomeView::openIndex);

    // Return and Enter each get a widget-scoped shortcut on both views. The guard keeps a shortcut
    // from using a view that has already been destroyed.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_cardList), static_cast<QAbstractItemView*>(m_table)}) {
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            auto* shortcut = new QShortcut(QKeySequence(key), view, nullptr, nullptr, Qt::WidgetShortcut);
            shortcut->setAutoRepeat(false);
            QPointer<QAbstractItemView> guard(view);
            connect(shortcut, &QShortcut::activated, this, [this, guard] {
                if (guard)
                    openCurrentOf(guard);
            });
        }
    }
    // Double-clicks on the actions column are left to its buttons, so they never also open the
    // row.
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != ActionsColumn)
            openIndex(index);
    });
    // A selection change in either view is copied to the other (see onViewSelectionChanged).
    connect(m_cardList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onViewSelectionChanged(true); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onViewSelectionChanged(false); });
    connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &ResourceCenterHomeView::onHeaderSortIndicatorChanged);
    // Only resizes made after the first width fit, and not by applyTableColumnWidths itself, count
    // as the user's own widths.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int, int oldSize, int newSize) {
        if (newSize != oldSize && !m_applyingColumnWidths && m_columnWidthsInitialized)
            m_columnWidthsUserAdjusted = true;
    });
    connect(m_table->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            &ResourceCenterHomeView::showHeaderMenu);
    connect(m_rowButtons, &UxIconButtonDelegate::iconButtonClicked, this, &ResourceCenterHomeView::handleRowButton);
    // Only the theme-coloured parts are refreshed. The icons set in buildControls keep the colour
    // they were created with.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] {
        const UxTheme* theme = UxTheme::getInstance();
        m_supportedResults->setTextColor(theme->getCurrentModeSystemColor(4));
        m_statePanel->setStateColor(theme->getCurrentModeSystemColor(4));
        m_cardList->viewport()->update();
        m_table->viewport()->update();
    });
}

// The state panel's title follows the current state: the loading text while the indicator is
// shown, otherwise the empty or unreadable text.
void ResourceCenterHomeView::retranslate()
{
    m_productName->setText(DirAtlas::getProductDisplayName());
    m_heroLine->setText(QCoreApplication::translate("ResourceCenterHomeView", "See in 3D. Walk right in."));
    m_supportedResults->setText(TarsilonFilePolicy::supportedResultsText());
    updateDropAreaToggle();
    m_searchField->setPlaceholderText(QCoreApplication::translate("ResourceCenterHomeView", "Search recent models"));
    m_searchHint->setToolTip(QCoreApplication::translate("ResourceCenterHomeView", "Filter by name, type, format, source, and location."));
    updateViewModeControl();
    m_title->setText(QCoreApplication::translate("ResourceCenterHomeView", "Recent Models"));
    if (m_loadingIndicatorShown)
        m_statePanel->setTitleText(QCoreApplication::translate("ResourceCenterHomeView", "Loading recent models%1"));
    else
        m_statePanel->setTitleText(emptyListText(m_recentUnreadable));
}

void ResourceCenterHomeView::applyDialogDirectories()
{
    // Index 0 picks the file dialog's start directory and 1 the folder dialog's; both are
    // reapplied when the settings' last directories change.
    m_dropArea->setBrowseFileDialogDirectory(TarsilonFilePolicy::dialogStartDirectory(0));
    m_dropArea->setBrowseFolderDialogDirectory(TarsilonFilePolicy::dialogStartDirectory(1));
}

// All dropped paths go into one target. The view only emits the target and never opens anything
// itself.
void ResourceCenterHomeView::onFilesFromDropArea(const QStringList& files)
{
    TarsilonResourceOpen::OpenTarget target;
    target.paths = files;
    emit openTargetRequested(target);
}

// With the drop area expanded, a keyboard-driven focus goes to the first visible, enabled,
// focusable widget inside the drop area in its focus chain, falling back to the drop area's own
// default. With the area collapsed, the search field gets focus if it can take it.
void ResourceCenterHomeView::focusDefaultControl()
{
    const bool keyboard = UxFocusIndicatorHelper::getKeyboardFocusIndicatorActive();
    if (m_dropAreaExpanded) {
        if (keyboard) {
            TarsilonFocusOrderController order(m_dropArea, [this] { return QList<QWidget*>{m_dropArea}; });
            for (QWidget* w : order.collectFocusChain()) {
                if (w != m_dropArea && m_dropArea->isAncestorOf(w) && w->isVisible() && w->isEnabled()
                    && w->focusPolicy() != Qt::NoFocus) {
                    w->setFocus(Qt::ShortcutFocusReason);
                    return;
                }
            }
        }
        m_dropArea->requestDefaultFocus();
        return;
    }
    if (m_searchField->isVisible() && m_searchField->isEnabled())
        m_searchField->setFocus(keyboard ? Qt::ShortcutFocusReason : Qt::OtherFocusReason);
}

// ---- rows -------------------------------------------------------------------------------------------

void ResourceCenterHomeView::ensureColumns()
{
    // Restores the column count, and with it the header labels, if the model lost columns.
    if (m_model->columnCount() != ColumnCount) {
        m_model->setColumnCount(ColumnCount);
        updateHeaderLabels();
    }
}

// Creates every column's item with the card and the static roles, appends the row, then lets
// updateRow fill in the texts. The new row is always the last one, at rowCount() - 1.
void ResourceCenterHomeView::appendRow(const ResourceCenterCardViewModel& card)
{
    QList<QStandardItem*> items;
    const QVariant value = QVariant::fromValue(card);
    for (int column = 0; column < ColumnCount; ++column) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        item->setData(value, CardViewModelRole);
        item->setData(int(columnAlignment(column)), Qt::TextAlignmentRole);
        item->setData(column == Path ? 2 : 1, Role2057);
        if (column == ActionsColumn)
            item->setData(2, Role2058);
        items.append(item);
    }
    m_model->appendRow(items);
    updateRow(m_model->rowCount() - 1, card);
}

void ResourceCenterHomeView::updateRow(int sourceRow, const ResourceCenterCardViewModel& card)
{
    // An out-of-range row is ignored, so a stale row number after a removal cannot write into the
    // wrong place.
    if (!m_model || sourceRow < 0 || sourceRow >= m_model->rowCount())
        return;
    const RecentRowTexts texts = buildRecentRowTexts(card);
    // Each column's card value carries the formatted type, format, summary and last-opened texts,
    // so delegates can draw from that value alone.
    ResourceCenterCardViewModel display = card;
    display.typeText = texts.type;
    display.formatText = texts.format;
    display.secondaryLine = texts.summary;
    display.lastOpenedText = texts.lastOpened;
    const QVariant value = QVariant::fromValue(display);
    const QString displayTexts[ColumnCount] = {texts.name,   texts.type,   texts.format,   texts.lastOpened,
                                               texts.size,   texts.source, texts.location, QString()};
    // Text columns sort on case-folded text, so "apple" and "Apple" tie and keep source order.
    // Last Opened sorts on the raw time. Size sorts on the byte count, or -1 when unknown, so an
    // unknown size sorts before every known size in ascending order.
    const QVariant sortValues[ColumnCount] = {texts.name.toCaseFolded(),
                                              texts.type.toCaseFolded(),
                                              texts.format.toCaseFolded(),
                                              card.lastOpenedTime,
                                              QVariant::fromValue<qint64>(card.sizeState == SizeKnown && card.sizeBytes > 0 ? card.sizeBytes : -1),
                                              texts.source.toCaseFolded(),
                                              texts.location.toCaseFolded(),
                                              QString()};
    // Last Opened and Size have no filter text, so a search never matches dates or sizes, which
    // agrees with the search hint's list of fields.
    const QString filterTexts[ColumnCount] = {texts.name, texts.type, texts.format, QString(),
                                              QString(), texts.source, texts.location, QString()};
    for (int column = 0; column < ColumnCount; ++column) {
        QStandardItem* item = m_model->item(sourceRow, column);
        // Recreates any item missing from the row, so the texts are always written to all columns.
        if (!item) {
            item = new QStandardItem;
            item->setEditable(false);
            m_model->setItem(sourceRow, column, item);
        }
        item->setData(displayTexts[column], Qt::DisplayRole);
        item->setData(value, CardViewModelRole);
        item->setData(sortValues[column], SortValueRole);
        item->setData(filterTexts[column], FilterTextRole);
        item->setData(int(columnAlignment(column)), Qt::TextAlignmentRole);
        item->setData(column == Path ? 2 : 1, Role2057);
        if (column == ActionsColumn)
            item->setData(2, Role2058);
    }

    // Counts as local only for origins 0 or 2 with a non-blank path. That flag goes to both Open
    // and Open Folder, !card.current goes to Remove, and each tooltip switches on the same
    // condition.
    const bool local = (card.origin == 0 || card.origin == 2) && !blank(card.localPath);
    UxIconButtonAction open{UxIcon::getFluentIcon(0xE8E5, 16), QCoreApplication::translate("ResourceCenterHomeView", "Open"), QString(), local,
                            QStringLiteral("open-current-window")};
    UxIconButtonAction folder{UxIcon::getFluentIcon(0xE838, 16), QCoreApplication::translate("ResourceCenterHomeView", "Open Folder"),
                              local ? QCoreApplication::translate("ResourceCenterHomeView", "Open containing folder") : QCoreApplication::translate("ResourceCenterHomeView", "No local folder is available for this item."),
                              local, QStringLiteral("show-local-target")};
    UxIconButtonAction remove{UxIcon::getFluentIcon(0xE74D, 16), QCoreApplication::translate("ResourceCenterHomeView", "Remove"),
                              card.current ? QCoreApplication::translate("ResourceCenterHomeView", "This model is currently open. Open another model before removing it from recent.")
                                           : QCoreApplication::translate("ResourceCenterHomeView", "Remove from recent"),
                              !card.current, QStringLiteral("remove-from-recent")};
    UxIconButtonDelegate::setIconDataToItem(m_model->item(sourceRow, ActionsColumn), {open, folder, remove},
                                            Qt::AlignCenter);
}

// Accepts indexes from either proxy, or from the source model as they are. An invalid index gives
// a default card.
ResourceCenterCardViewModel ResourceCenterHomeView::cardAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    QModelIndex source = index;
    if (index.model() == m_cardsProxy)
        source = m_cardsProxy->mapToSource(index);
    else if (index.model() == m_tableProxy)
        source = m_tableProxy->mapToSource(index);
    return cardFromVariant(source.data(CardViewModelRole));
}

QString ResourceCenterHomeView::resourceIdAt(const QModelIndex& index) const
{
    return cardAt(index).resourceId;
}

// A linear scan of column 0 that returns the first matching row. A blank id, or a missing model,
// gives -1.
int ResourceCenterHomeView::findSourceRow(const QString& resourceId) const
{
    if (!m_model || blank(resourceId))
        return -1;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (cardFromVariant(m_model->index(row, 0).data(CardViewModelRole)).resourceId == resourceId)
            return row;
    }
    return -1;
}

// Records the selected ids and the current id before clearing, rebuilds all rows while
// m_syncingSelection stops the removals and appends from being mirrored between the views, then
// reselects by id. The flag's previous value is put back so nested calls keep working.
void ResourceCenterHomeView::replaceAllRows(const QList<ResourceCenterCardViewModel>& cards)
{
    if (!m_model || !m_cardsProxy || !m_tableProxy || !m_cardList || !m_table || !m_statePanel)
        return;
    m_recentUnreadable = false;
    ensureColumns();
    QSet<QString> selected;
    for (const ResourceCenterCardViewModel& card : selectedCards())
        selected.insert(card.resourceId);
    const QString current = currentResourceId();
    const bool saved = m_syncingSelection;
    m_syncingSelection = true;
    m_model->removeRows(0, m_model->rowCount());
    for (const ResourceCenterCardViewModel& card : cards)
        appendRow(card);
    updateContentState();
    restoreSelection(selected, current);
    emitRecentSelectionChanged();
    scheduleTableColumnFit();
    updateTimer();
    m_syncingSelection = saved;
}

// Cards with a blank id are ignored. A known id updates its row in place and an unknown one is
// appended.
void ResourceCenterHomeView::upsertRow(const ResourceCenterCardViewModel& card)
{
    if (!m_model || !m_cardsProxy || !m_tableProxy || blank(card.resourceId))
        return;
    ensureColumns();
    const int row = findSourceRow(card.resourceId);
    if (row < 0)
        appendRow(card);
    else
        updateRow(row, card);
    updateContentState();
    updateRemoveSelectedButton();
    scheduleTableColumnFit();   // the row's texts may need other widths
    updateTimer();
}

// Ids with no row are skipped. When none of them matched, nothing else is updated or emitted.
void ResourceCenterHomeView::removeRows(const QStringList& resourceIds)
{
    if (resourceIds.isEmpty() || !m_model)
        return;
    const bool saved = m_syncingSelection;
    m_syncingSelection = true;
    bool removed = false;
    for (const QString& id : resourceIds) {
        const int row = findSourceRow(id);
        if (row >= 0) {
            m_model->removeRow(row);
            removed = true;
        }
    }
    m_syncingSelection = saved;
    if (!removed)
        return;
    updateContentState();
    clearCurrentIfNothingSelected();
    emitRecentSelectionChanged();
    updateTimer();
}

void ResourceCenterHomeView::updateRowSize(const QString& resourceId, int sizeState, qint64 sizeBytes)
{
    // A Known state with no positive byte count is ignored, so the row keeps whatever size it
    // showed before.
    if (sizeState == SizeKnown && sizeBytes <= 0)
        return;
    const int row = findSourceRow(resourceId);
    if (row < 0)
        return;
    ResourceCenterCardViewModel card = cardFromVariant(m_model->index(row, 0).data(CardViewModelRole));
    card.sizeState = sizeState;
    // Any state other than Known stores -1. For example, Calculating stores -1, shows
    // "Calculating" and sorts with -1.
    card.sizeBytes = sizeState == SizeKnown ? sizeBytes : -1;
    const QString size = recentSizeText(card.sizeState, card.sizeBytes);
    // The summary is rebuilt from the type and format texts already formatted by updateRow.
    card.secondaryLine = summaryOf(card.typeText, card.formatText, size);
    const QVariant value = QVariant::fromValue(card);
    for (int column = 0; column < ColumnCount; ++column)
        m_model->item(row, column)->setData(value, CardViewModelRole);
    QStandardItem* sizeItem = m_model->item(row, Size);
    sizeItem->setData(size, Qt::DisplayRole);
    sizeItem->setData(QVariant::fromValue<qint64>(card.sizeBytes > 0 ? card.sizeBytes : -1), SortValueRole);
    scheduleTableColumnFit();   // "Calculating" and "Size unavailable" need other widths than a size
}

// Runs on every timer tick and on show. Only rows whose formatted time now differs from the stored
// text are rewritten.
void ResourceCenterHomeView::refreshLastOpenedTexts()
{
    if (!m_model)
        return;
    bool changed = false;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        ResourceCenterCardViewModel card = cardFromVariant(m_model->index(row, 0).data(CardViewModelRole));
        QString text = ResourceCenterDisplayFormatter::formatLastOpened(card.lastOpenedTime);
        if (blank(text))
            continue; // nothing newer than the card's own text
        if (text == card.lastOpenedText)
            continue;
        card.lastOpenedText = text;
        const QVariant value = QVariant::fromValue(card);
        for (int column = 0; column < ColumnCount; ++column)
            m_model->item(row, column)->setData(value, CardViewModelRole);
        m_model->item(row, LastOpened)->setData(text, Qt::DisplayRole);
        m_model->item(row, LastOpened)->setData(card.lastOpenedTime, SortValueRole);
        changed = true;
    }
    if (changed)
        scheduleTableColumnFit();   // "Last Opened" holds its longest date whole
}

// The timer runs only while the page is visible and has rows, and starting it again while active
// is avoided so its interval is not restarted.
void ResourceCenterHomeView::updateTimer()
{
    if (!m_relativeTimeTimer)
        return;
    const bool wanted = isVisible() && m_model && m_model->rowCount() > 0;
    if (wanted && !m_relativeTimeTimer->isActive())
        m_relativeTimeTimer->start();
    else if (!wanted)
        m_relativeTimeTimer->stop();
}

// ---- content state ----------------------------------------------------------------------------------

QWidget* ResourceCenterHomeView::currentContentPage() const
{
    return m_stack ? m_stack->currentWidget() : nullptr;
}

// The loading indicator wins. With rows, the current presentation is shown unless the search is
// non-blank and hides every row, which gives the no-match message. Without rows, the empty or
// unreadable message is shown.
void ResourceCenterHomeView::updateContentState()
{
    if (!m_stack || !m_cardList || !m_table || !m_statePanel)
        return;
    // A loading indicator that is shown is only taken down by setLoadingIndicator(false).
    if (m_loadingIndicatorShown) {
        m_stack->setCurrentWidget(m_statePanel);
        return;
    }
    QWidget* presentation = m_viewMode == Table ? static_cast<QWidget*>(m_table) : static_cast<QWidget*>(m_cardList);
    if (m_model->rowCount() > 0) {
        const QSortFilterProxyModel* proxy = m_viewMode == Table ? m_tableProxy : m_cardsProxy;
        if (blank(m_searchField->text()) || proxy->rowCount() > 0) {
            m_stack->setCurrentWidget(presentation);
            return;
        }
        m_statePanel->setStateKind(0);
        m_statePanel->applyState();
        m_statePanel->setTitleText(
            QCoreApplication::translate("ResourceCenterHomeView", "No recent models match the current search. Clear the search to show all recent models."));
    } else {
        m_statePanel->setStateKind(0);
        m_statePanel->applyState();
        m_statePanel->setTitleText(emptyListText(m_recentUnreadable));
    }
    m_stack->setCurrentWidget(m_statePanel);
}

// Showing the indicator sets the flag that makes updateContentState keep the state panel. Hiding
// it stops the panel's animation and recomputes the page.
void ResourceCenterHomeView::setLoadingIndicator(bool shown)
{
    if (shown) {
        m_loadingIndicatorShown = true;
        m_statePanel->setStateKind(0);
        m_statePanel->applyState();
        m_statePanel->setTitleText(QCoreApplication::translate("ResourceCenterHomeView", "Loading recent models%1"));
        m_stack->setCurrentWidget(m_statePanel);
        return;
    }
    m_statePanel->stopAnimation();
    m_loadingIndicatorShown = false;
    updateContentState();
}

// Repeated notices are ignored. A reload with rows already present keeps them shown, and the
// loading indicator appears only over an empty list.
void ResourceCenterHomeView::onLoadingChanged(bool loading)
{
    if (loading == m_recentLoading)
        return;
    m_recentLoading = loading;
    if (loading) {
        if (m_model->rowCount() > 0)
            updateContentState();
        else
            setLoadingIndicator(true);
        return;
    }
    setLoadingIndicator(false);
}

// ---- search and sort --------------------------------------------------------------------------------

void ResourceCenterHomeView::applySearchText(const QString& text)
{
    if (!m_cardsProxy || !m_tableProxy || !m_cardList || !m_table)
        return;
    QSet<QString> selected;
    for (const ResourceCenterCardViewModel& card : selectedCards())
        selected.insert(card.resourceId.trimmed());
    const QString current = currentResourceId();
    const bool saved = m_syncingSelection;
    m_syncingSelection = true;
    for (QSortFilterProxyModel* proxy : {m_cardsProxy, m_tableProxy})
        proxy->setFilterFixedString(text.trimmed());
    updateContentState();
    restoreSelection(selected, current);
    m_syncingSelection = saved;
    emitRecentSelectionChanged();
    scheduleTableColumnFit();
}

// Sorting is only offered on the columns from Name to Path, and any other field gives an empty
// name.
QString ResourceCenterHomeView::sortFieldName(int field)
{
    if (field < Name || field > Path)
        return QString();
    return homeText(HeaderTexts[field]);
}

// Last Opened and Size get wording that fits time and size, and the other fields get plain
// ascending or descending.
QString ResourceCenterHomeView::sortOrderText(int field, Qt::SortOrder order)
{
    const bool descending = order == Qt::DescendingOrder;
    if (field == LastOpened)
        return descending ? QCoreApplication::translate("ResourceCenterHomeView", "Newest first") : QCoreApplication::translate("ResourceCenterHomeView", "Oldest first");
    if (field == Size)
        return descending ? QCoreApplication::translate("ResourceCenterHomeView", "Largest first") : QCoreApplication::translate("ResourceCenterHomeView", "Smallest first");
    if (field < Name || field > Path)
        return QString();
    return descending ? QCoreApplication::translate("ResourceCenterHomeView", "Descending") : QCoreApplication::translate("ResourceCenterHomeView", "Ascending");
}

// Both proxies are sorted the same way. Any sortIndicatorChanged raised meanwhile is ignored by
// onHeaderSortIndicatorChanged because the flag is set.
void ResourceCenterHomeView::applySort()
{
    const bool saved = m_syncingSortIndicator;
    m_syncingSortIndicator = true;
    m_cardsProxy->sort(m_sortField, m_sortOrder);
    m_tableProxy->sort(m_sortField, m_sortOrder);
    m_syncingSortIndicator = saved;
}

// Brings the field button, its checked menu entry, the order button's icon and texts, and the
// table header indicator into line with m_sortField and m_sortOrder.
void ResourceCenterHomeView::syncSortControls()
{
    const QString name = sortFieldName(m_sortField);
    m_sortFieldButton->setText(name);
    m_sortFieldButton->setIcon(UxIcon::getFluentIcon(0xE8CB, 16));
    m_sortFieldButton->setToolTip(QCoreApplication::translate("ResourceCenterHomeView", "Sort recent models: %1").arg(name));
    m_sortFieldButton->setAccessibleName(m_sortFieldButton->toolTip());
    for (QAction* action : m_sortFieldButton->getMenuActions())
        action->setChecked(action->data().toInt() == m_sortField);
    m_sortOrderButton->setIcon(UxIcon::getUxIcon(m_sortOrder == Qt::DescendingOrder ? 0xE859 : 0xE8B1, 16));
    const QString order = sortOrderText(m_sortField, m_sortOrder);
    m_sortOrderButton->setToolTip(order);
    m_sortOrderButton->setAccessibleName(order);
    const bool saved = m_syncingSortIndicator;
    m_syncingSortIndicator = true;
    m_table->horizontalHeader()->setSortIndicator(m_sortField, m_sortOrder);
    m_syncingSortIndicator = saved;
}

// Menu entries start with Last Opened. The button is sized to its widest name so it keeps one
// width across fields, and that full size is kept for updateHeaderDensity.
void ResourceCenterHomeView::rebuildSortFieldMenu()
{
    m_sortFieldButton->clearMenuActions();
    QStringList names;
    for (int field : {int(LastOpened), int(Name), int(Type), int(Format), int(Size), int(Source), int(Path)}) {
        QAction* action = m_sortFieldButton->addMenuAction(sortFieldName(field));
        action->setCheckable(true);
        action->setData(field);
        connect(action, &QAction::triggered, this, [this, field] { chooseSortField(field); });
        names.append(action->text());
    }
    m_sortFieldButton->setTextWidthByContents(names);
    applySort();
    syncSortControls();
    m_sortFieldButton->setDensity(1);
    m_sortFieldButton->setButtonStyle(1);
    m_fullSortButtonSize = m_sortFieldButton->sizeHint();
    updateHeaderDensity();
}

// A new field starts in its natural order: descending for Last Opened and Size, ascending for the
// rest. This matches the header's initial sort order.
void ResourceCenterHomeView::chooseSortField(int field)
{
    if (field < Name || field > Path)
        return;
    m_sortField = RecentSortField(field);
    m_sortOrder = (field == LastOpened || field == Size) ? Qt::DescendingOrder : Qt::AscendingOrder;
    applySort();
    syncSortControls();
}

void ResourceCenterHomeView::toggleSortOrder()
{
    m_sortOrder = m_sortOrder == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    applySort();
    syncSortControls();
}

// Ignored while code is setting the indicator, and for the actions column, which lies outside Name
// to Path.
void ResourceCenterHomeView::onHeaderSortIndicatorChanged(int section, Qt::SortOrder order)
{
    if (m_syncingSortIndicator || section < Name || section > Path)
        return;
    m_sortField = RecentSortField(section);
    m_sortOrder = order;
    applySort();
    syncSortControls();
}

// The initial sort order role makes a first click on Last Opened or Size sort descending, as
// chooseSortField does. The actions column has a fixed width and cannot be sorted.
void ResourceCenterHomeView::updateHeaderLabels()
{
    for (int column = 0; column < ColumnCount; ++column) {
        m_model->setHeaderData(column, Qt::Horizontal, column < ActionsColumn ? homeText(HeaderTexts[column]) : QString());
        m_model->setHeaderData(column, Qt::Horizontal, int(columnAlignment(column)), Qt::TextAlignmentRole);
        m_model->setHeaderData(column, Qt::Horizontal,
                               int(column == LastOpened || column == Size ? Qt::DescendingOrder : Qt::AscendingOrder),
                               Qt::InitialSortOrderRole);
    }
    QHeaderView* header = m_table->horizontalHeader();
    for (int column = 0; column < ColumnCount && column < header->count(); ++column)
        header->setSectionResizeMode(column, column == ActionsColumn ? QHeaderView::Fixed : QHeaderView::Interactive);
    m_table->setColumnSortingEnabled(ActionsColumn, false);
    const bool saved = m_syncingSortIndicator;
    m_syncingSortIndicator = true;
    header->setSortIndicator(m_sortField, m_sortOrder);
    m_syncingSortIndicator = saved;
    // The first width fit waits until the table's viewport has a width.
    if (!m_columnWidthsInitialized && m_table->viewport()->width() > 0)
        applyTableColumnWidths(true);
}

// ---- presentation and selection ---------------------------------------------------------------------

void ResourceCenterHomeView::updateViewModeControl()
{
    // The blocker stops the rebuilt buttons from raising currentChanged, which would otherwise run
    // the view-mode handler.
    const QSignalBlocker blocker(m_viewModeControl);
    const QList<UxSegmentedButtonItem> items{
        {QCoreApplication::translate("ResourceCenterHomeView", "Cards"), 0, UxIcon::getFluentIcon(0xF0E2, 16), QCoreApplication::translate("ResourceCenterHomeView", "Card view")},
        {QCoreApplication::translate("ResourceCenterHomeView", "Table"), 1, UxIcon::getFluentIcon(0xE8FD, 16), QCoreApplication::translate("ResourceCenterHomeView", "Table view")}};
    m_viewModeControl->setButtons(items, int(m_viewMode));
}

QAbstractItemView* ResourceCenterHomeView::visibleView() const
{
    return m_viewMode == Table ? static_cast<QAbstractItemView*>(m_table) : static_cast<QAbstractItemView*>(m_cardList);
}

QString ResourceCenterHomeView::currentResourceId() const
{
    const QAbstractItemView* view = visibleView();
    return view ? resourceIdAt(view->currentIndex()) : QString();
}

// Copies the selection of the view being left to the other one by source row. Rows the target
// proxy does not show are skipped. The table gets whole rows, because only column-0 indexes are
// mapped. The current item is moved without changing the selection.
void ResourceCenterHomeView::carrySelection(bool fromCards)
{
    QAbstractItemView* from = fromCards ? static_cast<QAbstractItemView*>(m_cardList) : m_table;
    QAbstractItemView* to = fromCards ? static_cast<QAbstractItemView*>(m_table) : m_cardList;
    QSortFilterProxyModel* fromProxy = fromCards ? m_cardsProxy : m_tableProxy;
    QSortFilterProxyModel* toProxy = fromCards ? m_tableProxy : m_cardsProxy;
    QSet<int> rows;
    for (const QModelIndex& index : from->selectionModel()->selectedIndexes())
        rows.insert(fromProxy->mapToSource(index).row());
    QItemSelection selection;
    for (int row : rows) {
        const QModelIndex target = toProxy->mapFromSource(m_model->index(row, 0));
        if (target.isValid())
            selection.select(target, target);
    }
    const bool saved = m_syncingSelection;
    m_syncingSelection = true;
    const QItemSelectionModel::SelectionFlags flags =
        QItemSelectionModel::ClearAndSelect | (fromCards ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
    to->selectionModel()->select(selection, flags);
    const QModelIndex current = from->currentIndex();
    if (current.isValid()) {
        const QModelIndex mapped = toProxy->mapFromSource(fromProxy->mapToSource(current).siblingAtColumn(0));
        if (mapped.isValid())
            to->selectionModel()->setCurrentIndex(mapped, QItemSelectionModel::NoUpdate);
    }
    m_syncingSelection = saved;
    clearCurrentIfNothingSelected();
}

// Selection changes made by code are not copied back, which stops the two views from echoing each
// other.
void ResourceCenterHomeView::onViewSelectionChanged(bool fromCards)
{
    if (m_syncingSelection)
        return;
    carrySelection(fromCards);
    emitRecentSelectionChanged();
}

// Reads only the visible view. The table gives one index per selected row and the cards give
// theirs per item, duplicates of a source row are dropped, and cards with blank ids are left out.
QList<ResourceCenterCardViewModel> ResourceCenterHomeView::selectedCards() const
{
    QList<ResourceCenterCardViewModel> cards;
    const QAbstractItemView* view = visibleView();
    if (!view || !view->selectionModel())
        return cards;
    const QSortFilterProxyModel* proxy = m_viewMode == Table ? m_tableProxy : m_cardsProxy;
    const QModelIndexList indexes = m_viewMode == Table ? view->selectionModel()->selectedRows()
                                                        : view->selectionModel()->selectedIndexes();
    QSet<int> seen;
    for (const QModelIndex& index : indexes) {
        const int row = proxy->mapToSource(index).row();
        if (row < 0 || seen.contains(row))
            continue;
        seen.insert(row);
        const ResourceCenterCardViewModel card = cardFromVariant(m_model->index(row, 0).data(CardViewModelRole));
        if (!blank(card.resourceId))
            cards.append(card);
    }
    return cards;
}

// Selects the given ids in both proxies, leaving rows a proxy hides unselected. The current item
// is only restored when some ids were given, so an empty selection never brings back a current
// item.
void ResourceCenterHomeView::restoreSelection(const QSet<QString>& resourceIds, const QString& currentId)
{
    const bool saved = m_syncingSelection;
    m_syncingSelection = true;
    QItemSelection cardsSelection;
    QItemSelection tableSelection;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString id = cardFromVariant(m_model->index(row, 0).data(CardViewModelRole)).resourceId;
        const QModelIndex source = m_model->index(row, 0);
        if (!blank(id) && resourceIds.contains(id)) {
            const QModelIndex c = m_cardsProxy->mapFromSource(source);
            const QModelIndex t = m_tableProxy->mapFromSource(source);
            if (c.isValid())
                cardsSelection.select(c, c);
            if (t.isValid())
                tableSelection.select(t, t);
        }
        if (!resourceIds.isEmpty() && !currentId.isEmpty() && id == currentId) {
            const QModelIndex c = m_cardsProxy->mapFromSource(source);
            const QModelIndex t = m_tableProxy->mapFromSource(source);
            if (c.isValid())
                m_cardList->selectionModel()->setCurrentIndex(c, QItemSelectionModel::NoUpdate);
            if (t.isValid())
                m_table->selectionModel()->setCurrentIndex(t, QItemSelectionModel::NoUpdate);
        }
    }
    m_cardList->selectionModel()->select(cardsSelection, QItemSelectionModel::ClearAndSelect);
    m_table->selectionModel()->select(tableSelection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingSelection = saved;
    clearCurrentIfNothingSelected();
}

// With nothing selected in either view the current index is dropped too, so the Return and Enter
// shortcuts, which open the current index, find none.
void ResourceCenterHomeView::clearCurrentIfNothingSelected()
{
    if (m_cardList->selectionModel()->hasSelection() || m_table->selectionModel()->hasSelection())
        return;
    const bool saved = m_syncingSelection;
    m_syncingSelection = true;
    m_cardList->selectionModel()->clearCurrentIndex();
    m_table->selectionModel()->clearCurrentIndex();
    m_syncingSelection = saved;
}

void ResourceCenterHomeView::emitRecentSelectionChanged()
{
    emit recentSelectionChanged(selectedCards());
}

// Remove is enabled only when something is selected and none of it is open. For example, three
// selected cards with none open give "Remove 3 selected models from recent".
void ResourceCenterHomeView::updateRemoveSelectedButton()
{
    const QList<ResourceCenterCardViewModel> cards = selectedCards();
    bool anyCurrent = false;
    for (const ResourceCenterCardViewModel& card : cards)
        anyCurrent = anyCurrent || card.current;
    QString tip;
    if (cards.isEmpty())
        tip = QCoreApplication::translate("ResourceCenterHomeView", "Select recent models to remove");
    else if (anyCurrent)
        tip = cards.size() == 1
            ? QCoreApplication::translate("ResourceCenterHomeView", "This model is currently open. Open another model before removing it from recent.")
            : QCoreApplication::translate("ResourceCenterHomeView", "A selected model is currently open. Open another model before removing it from recent.");
    else
        tip = cards.size() == 1 ? QCoreApplication::translate("ResourceCenterHomeView", "Remove selected model from recent")
                                : QCoreApplication::translate("ResourceCenterHomeView", "Remove %1 selected models from recent").arg(cards.size());
    m_removeButton->setEnabled(!cards.isEmpty() && !anyCurrent);
    m_removeButton->setToolTip(tip);
    m_removeButton->setAccessibleName(tip);
}

// If any selected card is open, the whole request is dropped rather than removing the others.
void ResourceCenterHomeView::removeSelected()
{
    if (!m_controller)
        return;
    QStringList ids;
    for (const ResourceCenterCardViewModel& card : selectedCards()) {
        if (card.current)
            return;
        if (!blank(card.resourceId))
            ids.append(card.resourceId);
    }
    if (!ids.isEmpty())
        m_controller->requestRemoveRecentModels(ids);
}

// Copies the selection from the view being left: into the table when switching to it, or into the
// cards otherwise. Switching to cards also resets the list's layout properties. Focus moves to the
// newly shown list only when it was inside the old one and the window is active.
void ResourceCenterHomeView::applyViewMode()
{
    if (!m_cardList || !m_table || !m_stack)
        return;
    QWidget* shownBefore = m_stack->currentWidget();
    const bool focusWasInList = (shownBefore == m_cardList || shownBefore == m_table) && focusInside(shownBefore);
    if (m_viewMode == Table) {
        carrySelection(true);
        scheduleTableColumnFit();
    } else {
        carrySelection(false);
        m_cardList->setViewMode(QListView::IconMode);
        m_cardList->setResizeMode(QListView::Adjust);
        m_cardList->setMovement(QListView::Static);
        m_cardList->setWrapping(true);
        m_cardList->setUniformItemSizes(true);
        m_cardList->setItemWidthPolicy(1);
        m_cardList->setSpacing(16);
    }
    updateContentState();
    if (m_viewMode == Cards && isVisible())
        applyCardLayout();
    m_cardList->doItemsLayout();
    m_cardList->viewport()->update();
    m_table->viewport()->update();
    QWidget* shownNow = m_stack->currentWidget();
    if (focusWasInList && shownNow != shownBefore && (shownNow == m_cardList || shownNow == m_table)
        && shownNow->isVisible() && shownNow->isEnabled() && shownNow->isActiveWindow())
        shownNow->setFocus(Qt::OtherFocusReason);
    emitRecentSelectionChanged();
}

void ResourceCenterHomeView::openIndex(const QModelIndex& index)
{
    if (!m_controller || !index.isValid())
        return;
    // Opens the controller's own card for the id, not the row's copy. An id the controller no
    // longer knows opens nothing.
    const std::optional<ResourceCenterCardViewModel> card = m_controller->findCard(resourceIdAt(index));
    if (card)
        m_controller->requestOpen(*card, TarsilonResourceOpen::CurrentWindow);
}

void ResourceCenterHomeView::openCurrentOf(QAbstractItemView* view)
{
    if (view && view->currentIndex().isValid())
        openIndex(view->currentIndex());
}

// Does nothing when the visible page is the state panel (not an item view), the view cannot take
// input, or a popup is open.
void ResourceCenterHomeView::selectAllInVisiblePage()
{
    QWidget* page = currentContentPage();
    auto* view = qobject_cast<QAbstractItemView*>(page);
    if (!view || !view->isVisible() || !view->isEnabled() || !view->isActiveWindow() || QApplication::activePopupWidget())
        return;
    view->selectAll();
}

// ---- events -----------------------------------------------------------------------------------------

void ResourceCenterHomeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (m_dpiCoordinator)
        m_dpiCoordinator->notifyWidgetEvent(event);
    if (event->type() != QEvent::LanguageChange) {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            m_sortFieldButton->setDensity(1);
            m_sortFieldButton->setButtonStyle(1);
            m_fullSortButtonSize = m_sortFieldButton->sizeHint();
            updateHeaderDensity();
            scheduleTableColumnFit();   // the texts' widths follow the font
        }
        return;
    }
    retranslate();
    updateDropAreaToggle();
    if (!m_loadingIndicatorShown)
        updateContentState();
    rebuildSortFieldMenu();
    updateRemoveSelectedButton();
    updateHeaderLabels();
    QList<ResourceCenterCardViewModel> cards;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const ResourceCenterCardViewModel card = cardFromVariant(m_model->index(row, 0).data(CardViewModelRole));
        if (!blank(card.resourceId))
            cards.append(card);
    }
    replaceAllRows(cards);
}

void ResourceCenterHomeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateHeaderDensity();
}

// Showing the page lays out the cards (the first time, or later), refits the columns, updates
// relative times, restarts the timer and lets the controller reload if the list changed outside.
void ResourceCenterHomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_dpiCoordinator)
        m_dpiCoordinator->notifyWidgetEvent(event);
    if (!tryInitialCardLayout())
        scheduleCardLayout();
    scheduleTableColumnFit();
    refreshLastOpenedTexts();
    updateTimer();
    if (m_controller)
        m_controller->refreshIfExternalChanged();
    m_cardList->viewport()->update();
    m_table->viewport()->update();
}

void ResourceCenterHomeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Stopped while hidden, and restarted on show by updateTimer.
    if (m_relativeTimeTimer)
        m_relativeTimeTimer->stop();
}

bool ResourceCenterHomeView::eventFilter(QObject* watched, QEvent* event)
{
    // Table resizes schedule a column fit and card-list resizes a card layout. Both are skipped
    // while the drop area animates, and card layout is also skipped while one is being applied, so
    // it does not trigger itself.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        if ((watched == m_table || watched == m_table->viewport()) && !m_dropAreaAnimating)
            scheduleTableColumnFit();
        else if ((watched == m_cardList || watched == m_cardList->viewport()) && !m_dropAreaAnimating
                 && !m_applyingCardLayout)
            scheduleCardLayout();
    }
    // Never consumes the event.
    return QWidget::eventFilter(watched, event);
}

#include "moc_ResourceCenterHomeView.cpp"
