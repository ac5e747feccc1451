/*
 * Runs the Download Center page: a Completed list at selector index 0 and a Downloading list at
 * index 1, both filtered views over one QStandardItemModel whose rows DownloadItemTable keeps by
 * string key. Live transfers reach the table through applyDownloadProgress as "task:" rows, and
 * stored history arrives as "history:" rows. refreshCompletedDownloads reads history on a
 * one-thread pool, and completeRefresh applies it on the GUI thread only when it belongs to the
 * latest refresh. The toolbar's search text and sort choice drive the two proxies.
 * prepareForShutdown stops accepting new results and waits, for a bounded time, for deletions and
 * pool jobs.
 */
#include "ResourceCenterDownloadCenterView.h"

#include "CloudDownloadHistoryStore.h"
#include "DownloadCenterDialogs.h"
#include "DownloadCenterPaths.h"
#include "DownloadFilterProxyModel.h"
#include "VespiraIdentity.h"
#include "VespiraLog.h"
#include "VespiraRegions.h"

#include <AppSettingsManager.h>
#include <ResourceCenterPageFrame.h>
#include <ResourceCenterStateView.h>
#include <TarsilonDownloadStorage.h>
#include <TarsilonLayoutIds.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconFont.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxSelectorWidget.h>
#include <UxWidgets/UxSeparator.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTheme.h>

#include <QAction>
#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

using namespace ResourceCenterVespira;
using namespace ResourceCenterDownloadCenter;

namespace {

// The wait is applied separately to the deletion drain and to the pool, so shutdown can block for
// up to twice this many milliseconds.
constexpr int kShutdownWaitMsec = 10000;
// A fixed notification key, so each refresh result updates one notification in place instead of
// stacking new ones.
const QString kRefreshResultKey = QStringLiteral("ResourceCenter.DownloadCenter.RefreshResult");

// Runs a function object on a thread pool.
class PoolJob : public QRunnable
{
public:
    explicit PoolJob(std::function<void()> job) : m_job(std::move(job)) {}
    void run() override { m_job(); }

private:
    std::function<void()> m_job;
};

// A folder as compared with another: cleaned, in its own letter case (two folders may differ only in it).
QString folderKey(const QString& path)
{
    return QDir::cleanPath(path);
}

// Skips history folders under staging or deletion. The "/.staging/" test is a raw substring test
// and needs a slash on both sides. The ".deleting" test needs an exact path segment:
// "a/.deleting/b" is skipped, but "a/.deleting-old" is not.
bool isSkippedHistoryDirectory(const QString& directory)
{
    if (directory.contains(QLatin1String("/.staging/")))
        return true;
    const QStringList parts = QDir::cleanPath(directory).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.contains(QStringLiteral(".deleting"));
}

// Reads a size stored either as a JSON number or as a base-10 string. For example, 1.9 gives 1
// (truncation), "  1024 " gives 1024, and "1.5", null or an object give -1.
qint64 metadataSize(const QJsonValue& value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? parsed : -1;
    }
    return -1;
}

// Parses ISO 8601 text with milliseconds and converts it to UTC. Missing or malformed text gives a
// null QDateTime.
QDateTime parseUtc(const QJsonValue& value)
{
    QDateTime time = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}

// A missing key or a non-string value gives an empty string.
QString trimmedText(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().trimmed();
}

} // namespace

ResourceCenterDownloadCenterView::ResourceCenterDownloadCenterView(QWidget* parent) : QWidget(parent)
{
    registerCloudDownloadMetaTypes();
    // One worker thread, so history refreshes run one after another in the order they were
    // started.
    m_pool = new QThreadPool(this);
    m_pool->setMaxThreadCount(1);
    m_refreshTimer = new QTimer(this);
    m_materialization = new CloudMaterializationService(this);

    // The widgets must exist before retranslateUi and the timer start, because both touch them.
    setupUi();

    m_refreshTimer->setInterval(1000);
    // Once a second, the displayed speed and remaining time are brought up to date from the latest
    // progress values.
    connect(m_refreshTimer, &QTimer::timeout, this, &ResourceCenterDownloadCenterView::refreshDisplayedTransferRates);
    m_refreshTimer->start();

    retranslateUi();
    // Pending-deletion cleanup starts, without notification, only when a download storage port
    // exists.
    if (TarsilonDownloadStorage::hasPort())
        startPendingDeletionCleanup(false);

    if (AppSettingsManager* settings = AppSettingsManager::instance())
        connect(settings, &AppSettingsManager::vespiraDownloadRootDirectoryChanged, this,
                [this] { refreshCompletedDownloads(false); });
    connect(m_materialization, &CloudMaterializationService::materializationProgressChanged, this,
            &ResourceCenterDownloadCenterView::handleMaterializationProgress);
    connect(m_materialization, &CloudMaterializationService::materializationFinished, this,
            &ResourceCenterDownloadCenterView::applyMaterializationFinished);
}

ResourceCenterDownloadCenterView::~ResourceCenterDownloadCenterView()
{
    // Shutdown runs from the destructor as well, so destroying the page can block for the bounded
    // waits in prepareForShutdown.
    prepareForShutdown();
}

// ---------------------------------------------------------------------------------------------------------
// Interface

void ResourceCenterDownloadCenterView::setupUi()
{
    // Builds the whole page: a header with the title and a hidden status label, two list pages in
    // a selector, and a toolbar used as the selector's content header.
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* frame = new ResourceCenterPageFrame(this);
    pageLayout->addWidget(frame, 1);
    m_title = new UxLabel(frame->headerWidget());
    m_title->setTextStyle(6);
    m_statusLabel = new UxLabel(frame->headerWidget());
    m_statusLabel->setTextStyle(2);
    m_statusLabel->hide();
    frame->headerLayout()->addWidget(m_title);
    frame->headerLayout()->addWidget(m_statusLabel);

    // One column. DownloadItemTable owns row placement, and both proxies filter this same model.
    m_model = new QStandardItemModel(0, 1, this);
    m_table = new DownloadItemTable(m_model, this);
    connect(m_table, &DownloadItemTable::unreadCompletedCountChanged, this,
            &ResourceCenterDownloadCenterView::unreadCompletedCountChanged);
    // Running transfers, newest start first. Only this proxy receives the account context, so
    // completed downloads are not filtered by the signed-in account here.
    m_activeProxy = new DownloadFilterProxyModel(false, this);
    m_activeProxy->setSourceModel(m_model);
    m_activeProxy->setSortRole(StartedAtRole);
    m_activeProxy->sort(0, Qt::DescendingOrder);
    m_activeProxy->setAccountContext(m_signedIn, m_serviceRegion, m_accountScopeId);
    m_completedProxy = new DownloadFilterProxyModel(true, this);
    m_completedProxy->setSourceModel(m_model);

    m_selector = new UxSelectorWidget(frame->bodyWidget());
    m_selector->setSubtle(true);
    m_selector->setSelectorTextStyle(3);
    frame->bodyLayout()->addWidget(m_selector, 1);
    QWidget* activePage = createListPage(&m_activeList, &m_activeEmpty, &m_activeStack);
    QWidget* completedPage = createListPage(&m_completedList, &m_completedEmpty, &m_completedStack);
    // Insertion order fixes Completed at index 0 and Downloading at index 1.
    // updateSearchPlaceholder, showDownloadingPage and downloadFeedbackTarget rely on these
    // indices.
    m_selector->addSelector(tr("Completed"), completedPage);
    m_selector->addSelector(tr("Downloading"), activePage);
    m_selector->setCurrentIndex(0);
    m_selector->setSelectorBadge(0, 0);
    m_selector->setSelectorBadge(1, 0);
    m_activeList->setModel(m_activeProxy);
    m_completedList->setModel(m_completedProxy);
    m_completedList->setContextMenuPolicy(Qt::CustomContextMenu);

    // Toolbar: the selector's content header.
    auto* toolbar = new QWidget(m_selector);
    m_toolbar = toolbar;
    toolbar->setObjectName(QStringLiteral("ResourceCenterDownloadToolbar"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(24, 16, 24, 16);
    bar->setSpacing(0);
    m_search = new UxLineEdit(toolbar);
    m_search->setObjectName(QStringLiteral("ResourceCenterDownloadSearch"));
    m_search->setClearButtonVisible(true);
    m_search->setMinimumWidth(240);
    m_search->setMaximumWidth(336);
    bar->addWidget(m_search, 0, Qt::AlignVCenter);
    bar->addSpacing(4);
    m_searchHint = new UxHintButton(toolbar);
    m_searchHint->setDisplayMode(0);
    bar->addWidget(m_searchHint, 0, Qt::AlignVCenter);

    m_sortGroup = new QWidget(toolbar);
    m_sortGroup->setObjectName(QStringLiteral("ResourceCenterDownloadSortGroup"));
    auto* sortGroup = new QHBoxLayout(m_sortGroup);
    sortGroup->setContentsMargins(16, 0, 0, 0);
    sortGroup->setSpacing(0);
    m_sortButton = new UxDropDownButton(m_sortGroup);
    m_sortButton->setObjectName(QStringLiteral("ResourceCenterDownloadSortField"));
    m_sortButton->setIcon(UxIcon::getFluentIcon(0xE8CB, 16, 16, 16));
    m_sortButton->setButtonStyle(1);
    m_sortButton->setSubtle(true);
    sortGroup->addWidget(m_sortButton, 0, Qt::AlignVCenter);
    sortGroup->addWidget(createToolbarSeparator(QStringLiteral("ResourceCenterDownloadSortDirectionSeparator")));
    m_sortDirection = new UxStyleButton(m_sortGroup);
    m_sortDirection->setObjectName(QStringLiteral("ResourceCenterDownloadSortDirection"));
    m_sortDirection->setButtonStyle(UxPushButton::IconOnlyStyle);
    m_sortDirection->setSubtle(true);
    sortGroup->addWidget(m_sortDirection, 0, Qt::AlignVCenter);
    bar->addWidget(m_sortGroup, 0, Qt::AlignVCenter);
    bar->addWidget(createToolbarSeparator(QStringLiteral("ResourceCenterDownloadActionGroupSeparator")));

    m_actionGroup = new QWidget(toolbar);
    m_actionGroup->setObjectName(QStringLiteral("ResourceCenterDownloadActionGroup"));
    auto* actionGroup = new QHBoxLayout(m_actionGroup);
    actionGroup->setContentsMargins(0, 0, 0, 0);
    actionGroup->setSpacing(getUxButtonMetrics(1).spacing);
    auto makeAction = [&](int glyph, const char* name) {
        auto* button = new UxStyleButton(m_actionGroup);
        button->setObjectName(QLatin1String(name));
        button->setIcon(UxIcon::getFluentIcon(glyph, 16, 16, 16));
        button->setSubtle(true);
        button->setButtonStyle(1);
        actionGroup->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    m_openFolder = makeAction(0xE838, "ResourceCenterDownloadOpenFolder");
    m_refresh = makeAction(0xE72C, "ResourceCenterDownloadRefresh");
    m_resumeSelected = makeAction(0xE768, "ResourceCenterDownloadResumeSelected");
    m_pauseSelected = makeAction(0xE769, "ResourceCenterDownloadPauseSelected");
    m_delete = makeAction(0xE74D, "ResourceCenterDownloadDelete");
    m_delete->setButtonStyle(UxPushButton::IconOnlyStyle);
    m_delete->setSpecialStyle(1);
    // Resume, pause and delete start disabled, and updateSelectionActions enables them according
    // to the selection.
    m_resumeSelected->setEnabled(false);
    m_pauseSelected->setEnabled(false);
    m_delete->setEnabled(false);
    bar->addWidget(m_actionGroup, 0, Qt::AlignVCenter);

    m_actions = new UxDropDownButton(toolbar);
    m_actions->setObjectName(QStringLiteral("ResourceCenterDownloadActions"));
    m_actions->setIcon(UxIcon::getFluentIcon(0xE712, 16, 16, 16));
    m_actions->setDensity(0);
    m_actions->setSubtle(true);
    m_actions->setNeutralTheme(true);
    bar->addWidget(m_actions, 0, Qt::AlignVCenter);

    m_summaryGroup = new QWidget(toolbar);
    m_summaryGroup->setObjectName(QStringLiteral("ResourceCenterDownloadSummaryGroup"));
    auto* summaryGroup = new QHBoxLayout(m_summaryGroup);
    summaryGroup->setContentsMargins(16, 0, 0, 0);
    summaryGroup->setSpacing(0);
    m_summary = new UxLabel(m_summaryGroup);
    m_summary->setTextStyle(4);
    summaryGroup->addWidget(m_summary, 0, Qt::AlignVCenter);
    bar->addWidget(m_summaryGroup, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    m_selector->setContentHeader(toolbar);

    // Connections.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The same text filters both lists, so switching pages keeps the search applied.
        m_activeProxy->setSearchText(text);
        m_completedProxy->setSearchText(text);
        updateUnreadBadge();
        updateEmptyStates();
        updateSelectionActions();
    });
    // Any page switch (a click, showDownloadingPage, showCompletedDownload) keeps the toolbar in step.
    connect(m_selector, &UxSelectorWidget::currentChanged, this, [this] {
        updateSearchPlaceholder();
        updateSelectionActions();
        updateUnreadBadge();
    });
    connect(m_sortDirection, &QAbstractButton::clicked, this, &ResourceCenterDownloadCenterView::toggleSortDirection);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        // Clearing the remembered read failures lets a history read failure that is still
        // happening be shown again after the user's refresh.
        m_presentedReadFailures.clear();
        startPendingDeletionCleanup(true);
    });
    connect(m_activeEmpty->actionButton(), &QAbstractButton::clicked, this,
            &ResourceCenterDownloadCenterView::signInRequested);
    connect(m_completedList, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A single click marks the row read without opening it.
        markItemRead(index.data(KeyRole).toString());
    });
    wireRowActions();
    // The views create their selection models in setModel, so this connection must follow the
    // setModel calls above.
    for (UxListView* list : {m_activeList, m_completedList}) {
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &ResourceCenterDownloadCenterView::updateSelectionActions);
    }
    // Any change in a proxy's visible rows re-evaluates whether the list or the empty-state view
    // is shown.
    for (DownloadFilterProxyModel* proxy : {m_activeProxy, m_completedProxy}) {
        connect(proxy, &QAbstractItemModel::rowsInserted, this, &ResourceCenterDownloadCenterView::updateEmptyStates);
        connect(proxy, &QAbstractItemModel::rowsRemoved, this, &ResourceCenterDownloadCenterView::updateEmptyStates);
        connect(proxy, &QAbstractItemModel::modelReset, this, &ResourceCenterDownloadCenterView::updateEmptyStates);
        connect(proxy, &QAbstractItemModel::layoutChanged, this, &ResourceCenterDownloadCenterView::updateEmptyStates);
    }
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, this,
            &ResourceCenterDownloadCenterView::forgetNotification);
}

QWidget* ResourceCenterDownloadCenterView::createListPage(UxListView** list, ResourceCenterStateView** empty,
                                                          QStackedLayout** stack)
{
    // Stacks the list at index 0 and the empty-state view at index 1, and returns both through the
    // out-parameters so the caller can keep pointers to them.
    auto* container = new QWidget(m_selector);
    auto* layout = new QStackedLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new UxListView(container);
    view->setSubtle(true);
    view->setViewMode(QListView::ListMode);
    view->setMovement(QListView::Static);
    view->setResizeMode(QListView::Adjust);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionRectVisible(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(true);
    view->viewport()->setMouseTracking(true);
    view->setUniformItemSizes(true);
    view->setItemHeight(100);
    auto* state = new ResourceCenterStateView(container);
    state->setIcon(UxIcon::getFluentIcon(0xE896, 64, 64, 64));
    state->setStateColor(UxTheme::getInstance()->getCurrentModeSystemColor(4));
    layout->addWidget(view);
    layout->addWidget(state);
    *list = view;
    *empty = state;
    *stack = layout;
    return container;
}

QWidget* ResourceCenterDownloadCenterView::createToolbarSeparator(const QString& name)
{
    return createResourceCenterToolbarSeparator(name);
}

void ResourceCenterDownloadCenterView::retranslateUi()
{
    // Re-sets every translated text, then rebuilds both menus and rewrites the rows, so texts made
    // per row also follow the new language.
    retranslateUndoNotifications();
    m_title->setText(tr("Download Center"));
    m_selector->setSelectorText(1, tr("Downloading"));
    m_selector->setSelectorText(0, tr("Completed"));
    const auto fit = [](UxStyleButton* button, const QString& text, const QString& toolTip) {
        button->setText(text);
        button->setTextWidthByContents({text});
        button->setToolTip(toolTip);
        button->setAccessibleName(toolTip);
    };
    fit(m_openFolder, tr("Open Download Folder"), tr("Open Download Folder"));
    fit(m_refresh, tr("Refresh"), tr("Refresh Downloads"));
    fit(m_resumeSelected, tr("Resume Selected"), tr("Resume Selected"));
    fit(m_pauseSelected, tr("Pause Selected"), tr("Pause Selected"));
    m_delete->setToolTip(tr("Delete..."));
    m_delete->setAccessibleName(tr("Delete..."));
    rebuildActionsMenu();
    updateSearchPlaceholder();
    m_activeEmpty->setTitleText(tr("No downloads in progress"));
    m_activeEmpty->setDescriptionText(QString());
    m_activeEmpty->setActionText(QString());
    m_activeEmpty->applyState();
    m_completedEmpty->setTitleText(tr("No completed downloads"));
    m_completedEmpty->applyState();
    rebuildSortMenu();
    m_table->rewriteRows();
    updateEmptyStates();
    updateUnreadBadge();
    updateSelectionActions();
}

void ResourceCenterDownloadCenterView::updateSearchPlaceholder()
{
    // Index 0 is the Completed page. The search is disabled only on the Downloading page while
    // signed out.
    const bool completed = m_selector && m_selector->getCurrentIndex() == 0;
    const QString placeholder = completed ? tr("Search completed downloads") : tr("Search active downloads");
    const QString description =
        completed ? tr("Search by file name, result type, data format, organization, project, data set, or local path.")
                  : tr("Search by file name, result type, data format, organization, project, data set, or download "
                       "state.");
    m_search->setPlaceholderText(placeholder);
    m_search->setAccessibleName(placeholder);
    m_search->setAccessibleDescription(description);
    m_searchHint->setToolTip(description);
    m_searchHint->setAccessibleName(description);
    const bool enabled = completed || m_signedIn;
    m_search->setEnabled(enabled);
    m_searchHint->setEnabled(enabled);
}

void ResourceCenterDownloadCenterView::rebuildActionsMenu()
{
    // The menu is cleared first, so calling this again on a language change does not duplicate the
    // entries.
    m_actions->clearMenuActions();
    m_actions->addMenuAction(UxIcon::getFluentIcon(0xE838, 16, 16, 16), tr("Open Download Folder"));
    m_actions->addMenuAction(UxIcon::getFluentIcon(0xE768, 16, 16, 16), tr("Resume Selected"));
    m_actions->addMenuAction(UxIcon::getFluentIcon(0xE769, 16, 16, 16), tr("Pause Selected"));
    m_actions->setToolTip(tr("Download Actions"));
    m_actions->setAccessibleName(tr("Download Actions"));
}

void ResourceCenterDownloadCenterView::rebuildSortMenu()
{
    struct Field
    {
        const char* text;
        int field;
    };
    // The field numbers map to sort roles below: 0 completion time, 1 name, 2 size, 3
    // organization, 4 data set. The menu order differs from the numbering.
    static const Field fields[] = {{QT_TR_NOOP("Completion Time"), 0}, {QT_TR_NOOP("File Size"), 2},
                                   {QT_TR_NOOP("Name"), 1}, {QT_TR_NOOP("Organization"), 3},
                                   {QT_TR_NOOP("Data Set"), 4}};
    m_sortButton->clearMenuActions();
    QStringList texts;
    QString currentText;
    for (const Field& f : fields) {
        const QString text = tr(f.text);
        texts << text;
        QAction* action = m_sortButton->addMenuAction(text);
        action->setCheckable(true);
        // Only the menu entry whose field equals m_sortField is checked. If none matches, the
        // button text is left empty.
        action->setChecked(f.field == m_sortField);
        if (f.field == m_sortField)
            currentText = text;
        const int field = f.field;
        connect(action, &QAction::triggered, this, [this, field] { chooseSortField(field); });
    }
    m_sortButton->setText(currentText);
    m_sortButton->setTextWidthByContents(texts);
    m_sortButton->setDensity(1);
    m_sortButton->setButtonStyle(1);
    m_sortButton->setToolTip(tr("Sort completed downloads: %1").arg(currentText));
    m_sortButton->setAccessibleName(m_sortButton->toolTip());
    m_sortDirection->setIcon(UxIcon::getUxIcon(m_sortDescending ? 0xE859 : 0xE8B1, 16, 16, 16));
    m_sortDirection->setToolTip(m_sortDescending ? tr("Descending") : tr("Ascending"));
    m_sortDirection->setAccessibleName(m_sortDirection->toolTip());
    updateSelectionActions();
    // An unknown field falls back to completion time, like field 0.
    int role = CompletedAtRole;
    switch (m_sortField) {
    case 1: role = SortNameRole; break;
    case 2: role = SizeBytesRole; break;
    case 3: role = OrganizationRole; break;
    case 4: role = DataSetRole; break;
    default: break;
    }
    m_completedProxy->setSortRole(role);
    // Re-sorts the Completed proxy on every call, including calls made only for a language change.
    m_completedProxy->sort(0, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void ResourceCenterDownloadCenterView::chooseSortField(int field)
{
    m_sortField = field;
    // Time and size default to descending, and name, organization and data set to ascending. For
    // example, choosing field 2 sets descending, and field 1 sets ascending.
    m_sortDescending = field == 0 || field == 2;
    rebuildSortMenu();
}

void ResourceCenterDownloadCenterView::toggleSortDirection()
{
    m_sortDescending = !m_sortDescending;
    rebuildSortMenu();
}

void ResourceCenterDownloadCenterView::refreshDisplayedTransferRates()
{
    // Copies the live speed and remaining time into the displayed fields once per timer tick, so
    // the shown values change at most once a second. Rows that are not downloading show -1 for
    // both. Changed rows are collected first and upserted after the loop, so the table is not
    // modified while its items are being iterated.
    QList<DownloadItem> changed;
    for (auto it = m_table->items().constBegin(); it != m_table->items().constEnd(); ++it) {
        const DownloadItem& item = it.value();
        const qint64 speed = item.status == Downloading ? item.speedBytesPerSecond : -1;
        const qint64 remaining = item.status == Downloading ? item.remainingSeconds : -1;
        if (speed == item.displayedSpeedBytesPerSecond && remaining == item.displayedRemainingSeconds)
            continue;
        DownloadItem next = item;
        next.displayedSpeedBytesPerSecond = speed;
        next.displayedRemainingSeconds = remaining;
        changed.append(next);
    }
    for (const DownloadItem& item : qAsConst(changed))
        upsert(item);
    updateStatusSummary();
}

void ResourceCenterDownloadCenterView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // m_title is null only before setupUi has run, so events arriving during construction are
    // ignored.
    if (event->type() == QEvent::LanguageChange && m_title)
        retranslateUi();
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange) && m_title)
        updateToolbarButtons();
}

// Clears whichever tracked id the closed notification matches. The id > 0 tests keep the -1 "none"
// marker from ever matching.
void ResourceCenterDownloadCenterView::forgetNotification(int id)
{
    if (id > 0 && id == m_refreshNotificationId)
        m_refreshNotificationId = -1;
    if (id > 0 && id == m_locationFailureId) {
        m_locationFailureId = -1;
        m_locationFailureCode.clear();
    }
    if (id > 0 && id == m_keptNotificationId)
        m_keptNotificationId = -1;
    m_undoNotifications.remove(id);
}

void ResourceCenterDownloadCenterView::upsert(const DownloadItem& item)
{
    // The table also needs to know whether the row has a preparation in progress and which
    // deletions failed, so that it can render the row.
    m_table->upsertItem(item, m_preparationOperationIds.contains(item.key), m_failedDeletionIds);
}

// ---------------------------------------------------------------------------------------------------------
// Account context and page switches

void ResourceCenterDownloadCenterView::setAccountContext(bool signedIn, ServiceRegion serviceRegion,
                                                         const QString& accountScopeId)
{
    // Signed-in counts only with a non-blank scope, so signedIn=true with a blank scope is treated
    // as signed out. An unchanged context returns without touching the UI.
    const QString scope = accountScopeId.trimmed();
    const bool effective = signedIn && !scope.isEmpty();
    if (effective == m_signedIn && serviceRegion == m_serviceRegion && scope == m_accountScopeId)
        return;
    m_signedIn = effective;
    m_serviceRegion = serviceRegion;
    m_accountScopeId = scope;
    m_activeProxy->setAccountContext(m_signedIn, m_serviceRegion, m_accountScopeId);
    // The selection is cleared because rows of the previous account may have been filtered out of
    // the active list.
    m_activeList->clearSelection();
    updateSearchPlaceholder();
    updateEmptyStates();
    updateUnreadBadge();
}

void ResourceCenterDownloadCenterView::showDownloadingPage()
{
    if (!m_selector)
        return;
    // Switching index also fires currentChanged. The explicit updates keep the toolbar correct
    // even if the index was already 1.
    m_selector->setCurrentIndex(1);
    updateSearchPlaceholder();
    updateSelectionActions();
    updateUnreadBadge();
}

QModelIndex ResourceCenterDownloadCenterView::proxyIndexOf(DownloadFilterProxyModel* proxy, const QString& key) const
{
    // Gives an invalid index when the key has no row or when the proxy filters the row out, for
    // example because of the search text.
    const int row = m_table->rowOf(key);
    if (row < 0 || row >= m_model->rowCount())
        return {};
    return proxy->mapFromSource(m_model->index(row, 0));
}

void ResourceCenterDownloadCenterView::showFailedDownloads(const QList<CloudDownloadProgress>& failures)
{
    // Takes two passes over the failures. The first clears the search once, if any qualifying
    // failure is hidden by it. The second selects every visible qualifying row, and makes the
    // first one current and scrolls to it.
    showDownloadingPage();
    if (!m_activeProxy || !m_activeList || !m_model)
        return;
    // Qualifies only filled failures whose row exists, is still Failed and is visible for the
    // current account. The key is written even when the answer is false.
    const auto qualifies = [this](const CloudDownloadProgress& p, QString* key) {
        if (!p.filled)
            return false;
        *key = taskItemKey(p.taskId, p.serviceRegion, p.accountScopeId, p.entryId);
        if (!m_table->contains(*key) || m_table->rowOf(*key) < 0)
            return false;
        const DownloadItem item = m_table->item(*key);
        return item.status == Failed
               && isVisibleForAccount(false, m_signedIn, m_serviceRegion, m_accountScopeId, item.serviceRegion,
                                      item.accountScopeId);
    };
    for (const CloudDownloadProgress& p : failures) {
        QString key;
        // The search is cleared only when it is non-empty and a qualifying row is hidden, so an
        // unfiltered list keeps its search text untouched.
        if (qualifies(p, &key) && !proxyIndexOf(m_activeProxy, key).isValid() && !m_search->text().isEmpty()) {
            m_search->clear();
            break;
        }
    }
    QItemSelectionModel* selection = m_activeList->selectionModel();
    selection->clearSelection();
    bool first = true;
    for (const CloudDownloadProgress& p : failures) {
        QString key;
        if (!qualifies(p, &key))
            continue;
        const QModelIndex index = proxyIndexOf(m_activeProxy, key);
        if (!index.isValid())
            continue;
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (first) {
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            m_activeList->scrollTo(index, QAbstractItemView::EnsureVisible);
            first = false;
        }
    }
}

void ResourceCenterDownloadCenterView::requestOpenCompletedDownload(ServiceRegion serviceRegion,
                                                                    const QString& accountScopeId,
                                                                    const QString& cloudResourceId,
                                                                    const QString& cloudVersion,
                                                                    const QString& localPath)
{
    // No matching completed row means the request is ignored without any message.
    const QString key = findCompletedItemKey(serviceRegion, accountScopeId, cloudResourceId, cloudVersion, localPath);
    if (key.isEmpty())
        return;
    openItem(key);
}

void ResourceCenterDownloadCenterView::markCompletedDownloadRead(ServiceRegion serviceRegion,
                                                                 const QString& accountScopeId,
                                                                 const QString& cloudResourceId,
                                                                 const QString& cloudVersion, const QString& localPath)
{
    const QString key = findCompletedItemKey(serviceRegion, accountScopeId, cloudResourceId, cloudVersion, localPath);
    if (!key.isEmpty())
        markItemRead(key);
}

void ResourceCenterDownloadCenterView::showCompletedDownload(ServiceRegion serviceRegion, const QString& accountScopeId,
                                                             const QString& cloudResourceId,
                                                             const QString& cloudVersion, const QString& localPath)
{
    // The page switches to Completed even when the item is then not found.
    m_selector->setCurrentIndex(0);
    updateSearchPlaceholder();
    updateSelectionActions();
    updateUnreadBadge();
    const QString key = findCompletedItemKey(serviceRegion, accountScopeId, cloudResourceId, cloudVersion, localPath);
    if (key.isEmpty() || m_table->rowOf(key) < 0)
        return;
    // Clearing the search refilters the proxy, so the index is looked up again afterwards.
    if (!proxyIndexOf(m_completedProxy, key).isValid() && !m_search->text().isEmpty())
        m_search->clear();
    const QModelIndex index = proxyIndexOf(m_completedProxy, key);
    if (!index.isValid())
        return;
    m_completedList->scrollTo(index, QAbstractItemView::EnsureVisible);
    m_completedList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---------------------------------------------------------------------------------------------------------
// Download progress

QString ResourceCenterDownloadCenterView::taskItemKey(const QString& taskId, int serviceRegion,
                                                      const QString& accountScopeId, const QString& entryId)
{
    // Prefers the trimmed task id and falls back to the resource key, both prefixed "task:". For
    // example, a taskId of " 42 " gives "task:42". A blank id with an empty resource key gives an
    // empty key, which callers reject.
    const QString id = taskId.trimmed();
    if (!id.isEmpty())
        return QStringLiteral("task:%1").arg(id);
    const QString resourceKey = makeCloudResourceKey(serviceRegion, accountScopeId, entryId);
    return resourceKey.isEmpty() ? QString() : QStringLiteral("task:%1").arg(resourceKey);
}

void ResourceCenterDownloadCenterView::removeCompletedItemsOfVersion(const QString& versionKey,
                                                                     const QString& directory)
{
    if (versionKey.isEmpty())
        return;
    // A blank directory removes matching rows in any folder. Otherwise only rows whose cleaned
    // folder equals it are removed.
    const QString folder = directory.trimmed().isEmpty() ? QString() : folderKey(directory);
    const QStringList keys = m_table->items().keys();
    for (const QString& key : keys) {
        const DownloadItem item = m_table->item(key);
        // Rows that are being deleted are left for the deletion flow to finish.
        if (!item.completed || item.deleting)
            continue;
        if (makeCloudVersionKey(item.serviceRegion, item.accountScopeId, item.cloudResourceId, item.cloudVersion)
            != versionKey)
            continue;
        if (!folder.isEmpty() && folderKey(item.directoryPath) != folder)
            continue;
        m_table->removeItem(key);
    }
}

void ResourceCenterDownloadCenterView::applyDownloadProgress(const CloudDownloadProgress& progress)
{
    // Merges one progress report into the table. A Downloaded report is re-keyed onto the history
    // record that owns its folder. A Canceled report removes the row. Active statuses drop older
    // completed rows of the same version. Failed and Downloaded trigger a quiet history refresh.
    QString key = taskItemKey(progress.taskId, progress.serviceRegion, progress.accountScopeId, progress.entryId);
    if (key.isEmpty())
        return;
    const int status = progress.status;
    // A failure that never filled a row but names a replacement folder only needs a history
    // refresh, and no task row is created.
    if (status == Failed && !progress.filled && !progress.replacementDirectory.isEmpty()) {
        refreshCompletedDownloads(false);
        return;
    }

    QJsonObject record;
    bool haveRecord = false;
    if (status == Downloaded) {
        TarsilonDownloadStorage::Request request;
        request.operation = TarsilonDownloadStorage::FindCopy;
        // The storage is asked which copy owns the downloaded file's folder.
        request.directoryPath = CloudDownloadHistoryStore::owningCopyDirectory(progress.localPath);
        const TarsilonDownloadStorage::Result result = TarsilonDownloadStorage::invoke(request);
        if (result.ok && !result.records.isEmpty()) {
            record = result.records.first();
            const QJsonObject metadata = record.value(QStringLiteral("metadata")).toObject();
            // The record's identity must match the report on all three fields. Otherwise the
            // folder now belongs to another download and the report is dropped whole.
            if (trimmedText(metadata, "accountScopeId") != progress.accountScopeId.trimmed()
                || trimmedText(metadata, "cloudResourceId") != progress.cloudResourceId.trimmed()
                || trimmedText(metadata, "cloudVersion") != progress.cloudVersion.trimmed())
                return; // the folder now belongs to another download
            // A missing historyVisible flag counts as hidden here, so the live row is removed
            // instead of being shown.
            if (!record.value(QStringLiteral("historyVisible")).toBool(false)) {
                m_table->removeItem(key);
                updateUnreadBadge();
                return;
            }
            haveRecord = true;
            const QString historyKey =
                QStringLiteral("history:%1").arg(record.value(QStringLiteral("recordId")).toVariant().toString());
            // The "task:" row is replaced by the "history:" row, so one download never appears
            // twice.
            if (historyKey != key)
                m_table->removeItem(key);
            key = historyKey;
        }
    }
    if (status == Canceled) {
        m_table->removeItem(key);
        updateUnreadBadge();
        if (!progress.replacementDirectory.isEmpty())
            refreshCompletedDownloads(false);
        return;
    }

    const bool existed = m_table->contains(key);
    DownloadItem item = existed ? m_table->item(key) : DownloadItem();
    const bool wasCompleted = item.completed;
    item.key = key;
    if (status == Downloaded && haveRecord) {
        item.recordId = record.value(QStringLiteral("recordId")).toVariant().toString();
        item.downloadCompletionId =
            record.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("downloadCompletionId")).toString();
    }
    // A finished download lives in the folder that holds its file. Any other status shows the
    // replacement folder, which may be empty.
    item.directoryPath = status == Downloaded ? resultFolderForPath(progress.localPath) : progress.replacementDirectory;
    item.localPath = progress.localPath;
    item.entryPath = progress.targetFilePath;
    item.fileName = progress.displayName;
    item.resultTypeId = progress.resultTypeId;
    item.dataFormatName = progress.dataFormatName;
    item.orgName = progress.orgName;
    item.siteName = progress.siteName;
    item.dataSetName = progress.dataSetName;
    item.entryId = progress.entryId;
    item.serviceRegion = progress.serviceRegion;
    item.accountScopeId = progress.accountScopeId;
    item.cloudResourceId = progress.cloudResourceId;
    item.cloudVersion = progress.cloudVersion;
    item.status = status;
    item.error = progress.error;
    item.receivedBytes = progress.bytesReceived;
    item.totalBytes = progress.bytesTotal;
    item.sizeBytes = progress.bytesTotal;
    item.progressPercent = progress.progressPercent;
    item.materialization = progress.materialization;
    item.speedBytesPerSecond = progress.bytesPerSecond;
    item.remainingSeconds = progress.remainingSeconds;
    if (status != Downloading) {
        item.displayedSpeedBytesPerSecond = -1;
        item.displayedRemainingSeconds = -1;
    }
    // An invalid attempt time keeps the earlier start time, and a new row gets the current time.
    if (progress.attemptStartedAtUtc.isValid())
        item.startedAtUtc = progress.attemptStartedAtUtc;
    else if (!item.startedAtUtc.isValid())
        item.startedAtUtc = QDateTime::currentDateTimeUtc();
    // The completion time is stamped only on the transition into Downloaded, so repeated
    // Downloaded reports keep the first time.
    if (status == Downloaded && !wasCompleted)
        item.completedAtUtc = QDateTime::currentDateTimeUtc();
    item.completed = status == Downloaded;
    if (item.completed) {
        // The unread flag is taken only from a record whose value is a JSON bool. Otherwise a
        // completed row keeps its previous unread state.
        const QJsonValue unread = record.value(QStringLiteral("historyUnread"));
        if (haveRecord && unread.isBool())
            item.unread = unread.toBool();
    } else {
        item.unread = false;
    }
    // Any new progress clears an earlier preparation failure for this row.
    item.openPreparationFailed = false;
    upsert(item);

    // While a version is being fetched again, older completed rows of that version in the
    // replacement folder are removed, so they do not appear next to the transfer.
    if (status == Resolving || status == Downloading || status == Verifying || status == Committing
        || status == Discarding) {
        removeCompletedItemsOfVersion(makeCloudVersionKey(progress.serviceRegion, progress.accountScopeId,
                                                          progress.cloudResourceId, progress.cloudVersion),
                                      progress.replacementDirectory);
    }
    updateUnreadBadge();
    if (status == Failed || status == Downloaded)
        refreshCompletedDownloads(false);
}

VespiraDownloadFeedbackPolicy::TargetState
ResourceCenterDownloadCenterView::downloadFeedbackTarget(const CloudDownloadProgress& progress) const
{
    VespiraDownloadFeedbackPolicy::TargetState state;
    const bool downloaded = progress.status == Downloaded;
    if (!downloaded && !progress.filled)
        return state;
    const QString key =
        downloaded ? findCompletedItemKey(progress.serviceRegion, progress.accountScopeId, progress.cloudResourceId,
                                          progress.cloudVersion, progress.localPath)
                   : taskItemKey(progress.taskId, progress.serviceRegion, progress.accountScopeId, progress.entryId);
    const int row = m_table->rowOf(key);
    if (key.isEmpty() || row < 0 || row >= m_model->rowCount())
        return state;
    const DownloadItem item = m_table->item(key);
    if (!isVisibleForAccount(item.completed, m_signedIn, m_serviceRegion, m_accountScopeId, item.serviceRegion,
                             item.accountScopeId))
        return state;
    if (!downloaded && item.status != Failed)
        return state;
    state.present = true;
    const int page = downloaded ? 0 : 1;
    UxListView* list = downloaded ? m_completedList : m_activeList;
    DownloadFilterProxyModel* proxy = downloaded ? m_completedProxy : m_activeProxy;
    if (m_selector->getCurrentIndex() != page || !list->isVisible())
        return state;
    const QModelIndex index = proxy->mapFromSource(m_model->index(row, 0));
    state.visible = index.isValid() && list->visualRect(index).intersects(list->viewport()->rect());
    return state;
}

QList<TarsilonVespiraMaterializationRecovery::ReadyMaterialization>
ResourceCenterDownloadCenterView::readyMaterializations() const
{
    // Lists completed rows whose file exists and that are not failed, preparing, being deleted or
    // journaled for deletion. The seen set keeps one entry per version key, the first one in
    // iteration order.
    QList<TarsilonVespiraMaterializationRecovery::ReadyMaterialization> ready;
    QSet<QString> seen;
    for (auto it = m_table->items().constBegin(); it != m_table->items().constEnd(); ++it) {
        const DownloadItem& item = it.value();
        if (!item.completed || item.openPreparationFailed || item.preparing || item.deleting || item.deleteFailed
            || !item.deletionEntry.journalId.isEmpty())
            continue;
        const QString path = item.localPath;
        if (path.trimmed().isEmpty() || !QFileInfo(path).isFile())
            continue;
        const QString versionKey =
            makeCloudVersionKey(item.serviceRegion, item.accountScopeId, item.cloudResourceId, item.cloudVersion);
        if (versionKey.isEmpty() || seen.contains(versionKey))
            continue;
        seen.insert(versionKey);
        TarsilonVespiraMaterializationRecovery::ReadyMaterialization m;
        m.serviceRegion = serviceRegionName(item.serviceRegion);
        m.accountScopeId = item.accountScopeId;
        m.cloudResourceId = item.cloudResourceId;
        m.cloudVersion = item.cloudVersion;
        m.localPath = item.localPath;
        ready.append(m);
    }
    return ready;
}

void ResourceCenterDownloadCenterView::preparePendingMaterializations()
{
    // Retries preparation for completed rows whose earlier preparation failed but whose file still
    // exists. Both flags are false here, unlike openItem, which passes true for both.
    const QStringList keys = m_table->items().keys();
    for (const QString& key : keys) {
        const DownloadItem item = m_table->item(key);
        if (!item.completed || !item.openPreparationFailed || item.preparing || item.deleting || item.deleteFailed
            || !item.deletionEntry.journalId.isEmpty())
            continue;
        const QString path = item.localPath;
        if (path.trimmed().isEmpty() || !QFileInfo(path).isFile())
            continue;
        prepareCompletedDownload(key, false, false);
    }
}

void ResourceCenterDownloadCenterView::handleMaterializationProgress(const QString& operationId, const QString&,
                                                                     const MaterializationProgress& progress)
{
    const QString key = m_preparationItemKeys.value(operationId);
    // Reports from an operation that no longer owns the row are ignored, so a superseded
    // preparation cannot overwrite newer progress.
    if (key.isEmpty() || !m_table->contains(key) || m_preparationOperationIds.value(key) != operationId)
        return;
    DownloadItem item = m_table->item(key);
    if (!item.preparing)
        return;
    item.materialization = progress;
    upsert(item);
}

// ---------------------------------------------------------------------------------------------------------
// Completed downloads refresh

void ResourceCenterDownloadCenterView::refreshCompletedDownloads(bool notifyChanges)
{
    // Nothing happens without a storage port or after shutdown has begun.
    if (!TarsilonDownloadStorage::hasPort() || !m_accepting)
        return;
    // Each call takes a new generation. completeRefresh drops any result whose generation is no
    // longer the latest, so only the last of several overlapping refreshes is applied.
    const quint64 generation = ++m_refreshGeneration;
    const QStringList roots = candidateDownloadRoots();
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    // Migration and the history read run on the pool thread. The roots are computed on the GUI
    // thread beforehand, and the result is posted back with a queued call.
    m_pool->start(new PoolJob([guard, roots, generation, notifyChanges] {
        HistoryRead read;
        CloudDownloadHistoryStore::migrateLegacyDownloads(roots, &read.migrationFailure);
        read.records = CloudDownloadHistoryStore::loadDownloadHistory(&read.readFailure);
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, read, generation, notifyChanges] {
                // The guard is checked again on the GUI thread, so a result arriving after the
                // page was destroyed is dropped.
                if (guard)
                    guard->completeRefresh(read, generation, notifyChanges);
            },
            Qt::QueuedConnection);
    }));
}

void ResourceCenterDownloadCenterView::presentIssueOnce(const QString& title, const QString& text,
                                                        const QString& detail, bool force)
{
    // The combined title, text and detail is the key for deduplication. force shows the message
    // even when it was already shown, and records it again.
    const QString message = title + QLatin1Char('\n') + text + QLatin1Char('\n') + detail;
    if (!force && m_presentedReadFailures.contains(message))
        return;
    m_presentedReadFailures.insert(message);
    presentDownloadStartupIssue(this, TarsilonStartupIssue{title, text, detail});
}

void ResourceCenterDownloadCenterView::completeRefresh(const HistoryRead& read, quint64 generation, bool notifyChanges)
{
    // Stale or late results are dropped without touching the table.
    if (!m_accepting || generation != m_refreshGeneration)
        return;
    // A read failure leaves the current rows as they are. It is shown again only when the refresh
    // was requested with notification or the message is new.
    if (!read.readFailure.isEmpty()) {
        // Shown once per distinct message; the user's Refresh clears the memory and shows it again.
        presentIssueOnce(tr("Download History Unavailable"),
                         tr("Download history could not be read. Existing records have been kept.\n%1")
                             .arg(read.readFailure),
                         QString(), notifyChanges);
        return;
    }
    m_presentedReadFailures.clear(); // a later failure is a new incident
    // Pending preparations are retried only on the first successful load or on a refresh with
    // notification, not on every quiet refresh.
    const bool firstOrRequested = !m_historyLoaded || notifyChanges;
    m_historyLoaded = true;
    applyCompletedDownloads(read.records, notifyChanges);
    // Checked again because applyCompletedDownloads emits signals and sends events before
    // returning, and shutdown may have begun in the meantime.
    if (!m_accepting)
        return;
    if (firstOrRequested)
        preparePendingMaterializations();
    // The migration issue is shown on a notifying refresh or when its text differs from the last
    // one. Storing an empty failure means that a later recurrence of the same text is shown again.
    if (!read.migrationFailure.isEmpty() && (notifyChanges || read.migrationFailure != m_lastMigrationFailure)) {
        presentDownloadStartupIssue(this, TarsilonStartupIssue{
                                              tr("Download Migration Incomplete"),
                                              tr("Some old download records could not be migrated. Their management "
                                                 "files have been kept. Restore access to these locations and refresh "
                                                 "to retry."),
                                              read.migrationFailure});
    }
    m_lastMigrationFailure = read.migrationFailure;
}

void ResourceCenterDownloadCenterView::applyCompletedDownloads(const QList<QJsonObject>& records, bool notify)
{
    // Maps each unfinished "task:" row's version key to its key, so a stored record of the same
    // version can give way to the live transfer.
    QHash<QString, QString> taskByVersion;
    for (auto it = m_table->items().constBegin(); it != m_table->items().constEnd(); ++it) {
        const DownloadItem& item = it.value();
        if (it.key().startsWith(QLatin1String("task:")) && !item.completed)
            taskByVersion.insert(
                makeCloudVersionKey(item.serviceRegion, item.accountScopeId, item.cloudResourceId, item.cloudVersion),
                it.key());
    }
    QSet<QString> seen;
    QSet<QString> hidden;
    QStringList added;
    QStringList noLongerAvailable;

    for (const QJsonObject& record : records) {
        const QString directory = record.value(QStringLiteral("directoryPath")).toString();
        if (isSkippedHistoryDirectory(directory))
            continue;
        const QString key =
            QStringLiteral("history:%1").arg(record.value(QStringLiteral("recordId")).toVariant().toString());
        // A row whose deletion is in progress keeps its current state and is only marked seen, so
        // the sweep below does not remove it.
        if (m_table->contains(key) && m_table->item(key).deleting) {
            seen.insert(key);
            continue;
        }
        const QJsonObject metadata = record.value(QStringLiteral("metadata")).toObject();
        DownloadItem item;
        item.availability = record.value(QStringLiteral("availability")).toString();
        item.metadata = metadata;
        item.key = key;
        item.manifestPath = QDir(directory).filePath(QStringLiteral("download-manifest.json"));
        item.directoryPath = directory;
        item.entryPath = record.value(QStringLiteral("entryPath")).toString();
        // Available, CleanupPending and NotMaterialized rows keep their entry path. The last two
        // are also marked as failed preparations, so that preparePendingMaterializations retries
        // them.
        const bool openable = item.availability == QLatin1String("Available")
                              || item.availability == QLatin1String("CleanupPending")
                              || item.availability == QLatin1String("NotMaterialized");
        item.localPath = openable ? item.entryPath : QString();
        item.openPreparationFailed = item.availability == QLatin1String("CleanupPending")
                                     || item.availability == QLatin1String("NotMaterialized");
        item.fileName = trimmedText(metadata, "fileName");
        item.resultTypeId = trimmedText(metadata, "resultTypeId");
        if (item.resultTypeId.isEmpty())
            item.resultTypeId = QStringLiteral("3DGS");
        item.dataFormatName = trimmedText(metadata, "dataFormatName");
        if (item.dataFormatName.isEmpty())
            item.dataFormatName = dataFormatNameForFileType(trimmedText(metadata, "dataFileType"));
        item.orgName = trimmedText(metadata, "orgName");
        item.siteName = trimmedText(metadata, "siteName");
        item.dataSetName = trimmedText(metadata, "dataSetName");
        item.cloudResourceId = trimmedText(metadata, "cloudResourceId");
        // When the region name does not parse, recordServiceRegion reads the region from the rest
        // of the metadata.
        item.serviceRegion = serviceRegionFromName(trimmedText(metadata, "serviceRegion"), None);
        if (item.serviceRegion == None)
            item.serviceRegion = recordServiceRegion(metadata);
        item.accountScopeId = trimmedText(metadata, "accountScopeId");
        item.cloudVersion = trimmedText(metadata, "cloudVersion");

        // Here a missing historyVisible flag counts as visible. A hidden record is collected and
        // removed in the sweep below.
        if (!record.value(QStringLiteral("historyVisible")).toBool(true)) {
            hidden.insert(key);
            continue;
        }
        // Records in any other state are skipped and not marked seen, so an existing completed row
        // with the same key is removed by the sweep.
        if (trimmedText(metadata, "state") != QLatin1String("Downloaded"))
            continue;
        const QString versionKey =
            makeCloudVersionKey(item.serviceRegion, item.accountScopeId, item.cloudResourceId, item.cloudVersion);
        const auto task = taskByVersion.constFind(versionKey);
        if (!versionKey.isEmpty() && task != taskByVersion.constEnd()) {
            const DownloadItem taskItem = m_table->item(task.value());
            // A live transfer with no folder yet, or with the same folder as the record, takes
            // precedence, and the record is not shown as a separate completed row.
            if (taskItem.directoryPath.isEmpty() || folderKey(taskItem.directoryPath) == folderKey(directory)) {
                seen.insert(task.value());
                continue;
            }
        }
        item.status = Downloaded;
        item.completed = true;
        item.sizeBytes = metadataSize(metadata.value(QStringLiteral("sizeBytes")));
        item.receivedBytes = item.sizeBytes;
        item.totalBytes = item.sizeBytes;
        item.progressPercent = 100;
        item.startedAtUtc = parseUtc(metadata.value(QStringLiteral("startedAtUtc")));
        item.completedAtUtc = parseUtc(metadata.value(QStringLiteral("committedAtUtc")));
        item.recordId = record.value(QStringLiteral("recordId")).toVariant().toString();
        item.downloadCompletionId = trimmedText(metadata, "downloadCompletionId");
        item.unread = record.value(QStringLiteral("historyUnread")).toBool(false);

        const bool existed = m_table->contains(key);
        const DownloadItem old = existed ? m_table->item(key) : DownloadItem();
        // With notification, new keys count as added, and any change to a non-Available state
        // counts as no longer available.
        if (notify) {
            if (!existed)
                added << item.fileName;
            if (old.availability != item.availability && item.availability != QLatin1String("Available"))
                noLongerAvailable << item.fileName;
        }
        // The availability event is sent only on a transition out of Available into a state other
        // than Unavailable. For example, Available to CleanupPending sends it, and Available to
        // Unavailable does not.
        if (old.availability == QLatin1String("Available") && item.availability != QLatin1String("Available")
            && item.availability != QLatin1String("Unavailable")) {
            QVariantMap payload;
            payload.insert(QStringLiteral("serviceRegion"), serviceRegionName(item.serviceRegion));
            payload.insert(QStringLiteral("accountScopeId"), item.accountScopeId);
            payload.insert(QStringLiteral("cloudResourceId"), item.cloudResourceId);
            payload.insert(QStringLiteral("cloudVersion"), item.cloudVersion);
            ZornaEventManager::sendEvent(ZornaEventType::CloudLocalCopyAvailabilityChanged, payload);
        }
        seen.insert(key);
        upsert(item);
    }

    appendDeletionJournalItems(&seen);
    const QStringList keys = m_table->items().keys();
    // Hidden rows are removed unless they are being deleted. Completed rows that no record
    // accounted for are removed unless their deletion is running or failed.
    for (const QString& key : keys) {
        const DownloadItem item = m_table->item(key);
        if (hidden.contains(key) && !item.deleting)
            m_table->removeItem(key);
        else if (item.completed && !item.deleting && !item.deleteFailed && !seen.contains(key))
            m_table->removeItem(key);
    }
    refreshCurrentResourceUsageState();
    updateUnreadBadge();
    emit downloadStorageRefreshed();
    // Each ready local copy is announced again after every applied refresh, whether or not it
    // changed.
    for (const auto& ready : readyMaterializations())
        emit localMaterializationRestored(ready);
    if (notify)
        showRefreshResult(added, noLongerAvailable);
}

void ResourceCenterDownloadCenterView::showRefreshResult(const QStringList& added, const QStringList& noLongerAvailable)
{
    // With no changes the title says everything is up to date. With one change the file name is
    // shown inline. Otherwise counts are joined with a middle dot, for example 2 added and 1 gone
    // give "2 added · 1 no longer available".
    const int n = added.size() + noLongerAvailable.size();
    MessageBarInfo info;
    info.type = UxNotificationInformation;
    info.displayTime = 3000;
    info.options.targetMode = 5;
    info.options.hostAlias = TarsilonLayoutIds::MainWindowId;
    if (n == 0) {
        info.title = tr("Downloads Are Up to Date");
    } else if (n == 1) {
        info.title = tr("Downloads Refreshed");
        const bool isAdded = added.size() == 1;
        const QString name = isAdded ? added.first() : noLongerAvailable.first();
        info.inlineTextUsed = true;
        info.inlineText.appendTextWithStrongToken(isAdded ? tr("%1 is now available in Download Center.")
                                                          : tr("%1 is no longer available locally."),
                                                  name);
        info.text = info.inlineText.getPlainText();
    } else {
        info.title = tr("Downloads Refreshed");
        QStringList parts;
        if (!added.isEmpty())
            parts << tr("%n added", nullptr, added.size());
        if (!noLongerAvailable.isEmpty())
            parts << tr("%n no longer available", nullptr, noLongerAvailable.size());
        info.text = parts.join(QStringLiteral(" \u00B7 "));
    }
    const int previous = m_refreshNotificationId;
    // Updating in place under kRefreshResultKey keeps a single notification. Attention is
    // requested only when an earlier one was already being tracked.
    m_refreshNotificationId =
        UxNotificationManager::getInstance()->upsertNotification(kRefreshResultKey, info, UxNotificationManager::UpdateInPlace);
    if (previous > 0 && m_refreshNotificationId > 0)
        UxNotificationManager::getInstance()->requestNotificationAttention(m_refreshNotificationId);
}

// ---------------------------------------------------------------------------------------------------------
// Shutdown

void ResourceCenterDownloadCenterView::prepareForShutdown()
{
    // Closes the refresh notification and stops accepting results, so queued refresh results and
    // late preparation work are ignored.
    if (m_refreshNotificationId > 0 && UxNotificationManager::getInstance()->hasNotification(m_refreshNotificationId))
        UxNotificationManager::getInstance()->closeNotification(m_refreshNotificationId);
    m_refreshNotificationId = -1;
    m_accepting = false;
    if (m_materialization)
        m_materialization->cancelQueuedForShutdown();
    if (m_runningDeletions > 0) {
        // The loop quits on deletionOperationsDrained or after kShutdownWaitMsec, whichever comes
        // first, and runs only while deletions are still counted.
        QEventLoop loop;
        connect(this, &ResourceCenterDownloadCenterView::deletionOperationsDrained, &loop, &QEventLoop::quit);
        QTimer::singleShot(kShutdownWaitMsec, &loop, &QEventLoop::quit);
        if (m_runningDeletions > 0)
            loop.exec();
    }
    // Jobs hold copies and a guarded page pointer: giving up after the bound is safe.
    if (m_pool && !m_pool->waitForDone(kShutdownWaitMsec))
        qCWarning(lcVespira).noquote() << "[DownloadCenter] shutdown gave up waiting for background jobs";
}

#include "moc_ResourceCenterDownloadCenterView.cpp"
