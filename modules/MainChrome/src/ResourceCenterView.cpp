/*
 * Builds the Resource Center: a navigation widget whose contributed nodes each show a page inside
 * a container bound to a stack page, a Settings footer node, and a header stack that shows the
 * first header in order. Nodes and headers live in m_nodeTable and m_headerTable, keyed by a
 * prefix plus the stable id and ordered by order, stable id and key. Every selection passes
 * through allowSelection and then onTreeNodeClicked, which runs the owner's handler. Programmatic
 * requests pass their reason through m_programmaticActivation and m_requestedReason and read the
 * result from m_activationOutcome. setupUi must run before registrations succeed, and
 * finalizeRegistrations activates the default node once.
 */
#include "ResourceCenterView.h"

#include <TarsilonLayoutIds.h>
#include <UxWidgets/UxIcon.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace TarsilonUiContribution;

namespace {

// Glyph passed to UxIcon::getFluentIcon for the Settings footer icon.
constexpr int kSettingsGlyph = 0xE713;

// Clears a flag when it goes out of scope, whatever path is taken.
class FlagScope
{
public:
    // On exit the flag is set to false, not back to its earlier value, so a scope opened while the
    // flag is already set would clear it early.
    explicit FlagScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = false; }

private:
    bool& m_flag;
};

TarsilonUiContribution::OperationResult withStatus(TarsilonUiContribution::OperationResult result, int status)
{
    result.status = status;
    return result;
}

// A strict order that makes sorting deterministic: lower order first; on equal order, the
// case-sensitive stable id ("a" before "b"); the key as the last tie-breaker.
template <typename Entry>
bool orderedBefore(const Entry& a, const Entry& b)
{
    if (a.order != b.order)
        return a.order < b.order;
    const int byId = QString::compare(a.record.stableId, b.record.stableId, Qt::CaseSensitive);
    if (byId != 0)
        return byId < 0;
    return a.key < b.key;
}

} // namespace

// ---- page ----

ResourceCenterPage::ResourceCenterPage(const QString& pageId, const QStringList& roleIds)
    : ZornaLayoutPageBase(pageId, roleIds, nullptr)
{
    setupUi();
}

void ResourceCenterPage::setupUi()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The zero-margin layout is registered under ResourceCenterContentDock, which gives the dock
    // id a place in this page to fill.
    registerLayout(TarsilonLayoutIds::ResourceCenterContentDock, layout, nullptr);
}

// ---- view: set-up ----

ResourceCenterView::ResourceCenterView(QWidget* parent)
    : QWidget(parent)
{
}

ResourceCenterView::~ResourceCenterView()
{
    // The header is hidden first, so no header stays on screen while the tables are emptied below.
    if (m_navigation) {
        m_navigation->setHeaderVisible(false);
        m_navigation->setHeaderSeparatorVisible(false);
    }
    m_currentHeaderKey.clear();
    {
        // With m_tearingDownHeaders set, unregisterHeader skips the per-removal refresh and only
        // restores each widget to its old parent.
        FlagScope tearingDown(m_tearingDownHeaders);
        for (const HeaderEntry& entry : orderedHeaders())
            unregisterHeader(entry.key, false);
    }
    if (!m_removingAllNodes) {
        m_removingAllNodes = true;
        // Nodes are removed without fallback selection, so no other node is activated, and no
        // handler runs, while the view is dying.
        for (const NavigationNodeEntry& entry : orderedNodes())
            unregisterNavigationNodeRecord(entry.key, false, false);
    }
    m_currentNodeKey.clear();
    // Containers of pages that were destroyed were kept, not deleted during the page's destroyed
    // signal, and are deleted here. A QPointer that is already null deletes nothing.
    for (const QPointer<QWidget>& container : qAsConst(m_deferredContainers))
        delete container.data();
    m_deferredContainers.clear();
}

QString ResourceCenterView::nodeKey(const QString& stableId)
{
    // The prefix keeps node keys apart from header keys, which removeItemByKey uses to choose a
    // table.
    return NavigationNodeKeyPrefix + stableId;
}

QString ResourceCenterView::headerKey(const QString& stableId)
{
    return HeaderKeyPrefix + stableId;
}

void ResourceCenterView::setupUi()
{
    // Only the first call builds the widgets; later calls return at once.
    if (m_navigation)
        return;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_navigation = new OrderedResourceCenterNavigationWidget(this);
    m_navigation->setObjectName(QStringLiteral("ResourceCenterNavigation"));
    m_navigation->setNavigationPaneMinimumWidth(264);
    m_navigation->setNavigationPaneMaximumWidth(264);
    m_navigation->setContentMargins(16, 16, 16, 16);
    m_navigation->setContentSpacing(48);
    m_navigation->setSearchVisible(false);
    m_navigation->setNavigationSelectionMode(0);
    m_navigation->setFooterSelectionMode(0);
    m_navigation->setMaximumVisibleFooterRows(1);
    m_navigation->setSubtle(true);
    m_navigation->setNavigationPaneSubtle(true);
    m_navigation->setContentSubtle(true);
    m_navigation->setExpanded(true, false);

    m_headerStack = new QStackedWidget(m_navigation);
    m_headerStack->setObjectName(QStringLiteral("ResourceCenterHeaderStack"));
    m_navigation->setHeaderWidget(m_headerStack);
    m_navigation->setHeaderVisible(false);

    // The check keeps a single Settings node.
    if (!m_navigation->hasNode(SettingsNodeId))
        addSettingsFooterNode();
    layout->addWidget(m_navigation, 1);

    // Every selection change the widget attempts is first put to allowSelection, which can refuse
    // it.
    m_navigation->setNodeSelectionGuard(
        [this](const QString& nodeId, bool selecting) { return allowSelection(nodeId, selecting); });
    connect(m_navigation, &UxNavigationWidget::treeNodeClicked, this, &ResourceCenterView::onTreeNodeClicked);
    connect(m_navigation, &UxNavigationWidget::footerNodeClicked, this, &ResourceCenterView::onFooterNodeClicked);
}

void ResourceCenterView::addSettingsFooterNode()
{
    // If adding fails, the view continues without Settings; later code checks hasNode before
    // touching it.
    if (!m_navigation->addFooterNodeWithId(SettingsNodeId, tr("Settings"), true, 0)) {
        qWarning().noquote() << "Failed to add resource center footer navigation node:" << SettingsNodeId;
        return;
    }
    m_navigation->setNodeIcon(SettingsNodeId, UxIcon::getFluentIcon(kSettingsGlyph, 16, 16, 16));
}

void ResourceCenterView::retranslateNavigation()
{
    if (!m_navigation)
        return;
    // Each node's text is produced again through displayText, so a language change re-runs
    // translation for every registered node.
    for (const NavigationNodeEntry& entry : orderedNodes())
        m_navigation->setNodeText(entry.key, displayText(entry.record));
    if (m_navigation->hasNode(SettingsNodeId))
        m_navigation->setNodeText(SettingsNodeId, tr("Settings"));
}

void ResourceCenterView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateNavigation();
}

bool ResourceCenterView::finalizeRegistrations()
{
    // Only the first call does the work; later calls return true at once.
    if (m_registrationsFinalized)
        return true;
    m_registrationsFinalized = true;
    refreshHeaderPresentation();
    retranslateNavigation();

    const QList<NavigationNodeEntry> ordered = orderedNodes();
    if (!ordered.isEmpty()) {
        // The target is the first node in order marked default, else the first node overall.
        // Example: "a" with order 10 and "b" with order 20 marked default gives "b".
        auto target = std::find_if(ordered.cbegin(), ordered.cend(),
                                   [](const NavigationNodeEntry& e) { return e.record.defaultNode; });
        if (target == ordered.cend())
            target = ordered.cbegin();
        bool activated = false;
        // m_activationOutcome is read as soon as activateNode returns, so only an outcome set
        // during that call counts. A node that fails to activate is only logged, and the Resource
        // Center stays usable.
        if (!m_activationRunning && m_navigation && m_nodeTable.contains(target->key)) {
            m_requestedReason = DefaultActivation;
            m_activationOutcome = ActivationNotApplied;
            m_programmaticActivation = true;
            const bool done = m_navigation->activateNode(target->key);
            m_programmaticActivation = false;
            activated = done && m_activationOutcome == Activated;
        }
        if (!activated)
            qWarning().noquote() << "Resource Center default Navigation activation failed; Shell remains available:"
                                 << target->record.stableId;
    }
    // The Settings footer's selection is matched to the panel state last recorded.
    syncSettingsSelection();
    return true;
}

void ResourceCenterView::focusCurrentPage()
{
    QWidget* page = nullptr;
    const auto it = m_nodeTable.constFind(m_currentNodeKey);
    if (it != m_nodeTable.cend())
        page = it->record.pageWidget;
    // Focus goes to the current page only when it can take focus; otherwise the navigation pane
    // receives it.
    if (page && page->isVisible() && page->isEnabled())
        page->setFocus(Qt::OtherFocusReason);
    else if (m_navigation)
        m_navigation->setFocus(Qt::OtherFocusReason);
}

QString ResourceCenterView::currentNodeStableId() const
{
    return stableIdOfKey(m_currentNodeKey);
}

QString ResourceCenterView::currentHeaderStableId() const
{
    const auto it = m_headerTable.constFind(m_currentHeaderKey);
    return it == m_headerTable.cend() ? QString() : it->record.stableId;
}

// ---- helpers ----

int ResourceCenterView::checkCall(const QString& stableId, std::initializer_list<const QObject*> handedOver) const
{
    // The view, the application and every handed-over object must live on the calling thread. Null
    // objects are skipped here and refused later as invalid arguments. Callers treat any nonzero
    // result as the failure status to return.
    QThread* current = QThread::currentThread();
    if (thread() != current)
        return WrongThread;
    if (QCoreApplication::instance() && QCoreApplication::instance()->thread() != current)
        return WrongThread;
    for (const QObject* object : handedOver) {
        if (object && object->thread() != current)
            return WrongThread;
    }
    if (!isValidStableId(stableId))
        return InvalidStableId;
    return NotHandled;
}

QList<ResourceCenterView::NavigationNodeEntry> ResourceCenterView::orderedNodes() const
{
    // A sorted copy is built on each call; orderedNodeIndex relies on it to find the row a node
    // belongs in.
    QList<NavigationNodeEntry> list = m_nodeTable.values();
    std::sort(list.begin(), list.end(), orderedBefore<NavigationNodeEntry>);
    return list;
}

QList<ResourceCenterView::HeaderEntry> ResourceCenterView::orderedHeaders() const
{
    QList<HeaderEntry> list = m_headerTable.values();
    std::sort(list.begin(), list.end(), orderedBefore<HeaderEntry>);
    return list;
}

int ResourceCenterView::orderedNodeIndex(const QString& key) const
{
    const QList<NavigationNodeEntry> ordered = orderedNodes();
    for (int i = 0; i < ordered.size(); ++i) {
        if (ordered.at(i).key == key)
            return i;
    }
    return -1;
}

QString ResourceCenterView::displayText(const NavigationNodeRecord& record) const
{
    // Registration demands non-empty text and context, so registered nodes are translated; the two
    // early returns cover records without them.
    if (record.sourceText.isEmpty())
        return QString();
    if (record.textContext.isEmpty())
        return record.sourceText;
    return QCoreApplication::translate(record.textContext.toUtf8().constData(), record.sourceText.toUtf8().constData());
}

QString ResourceCenterView::stableIdOfKey(const QString& key) const
{
    const auto it = m_nodeTable.constFind(key);
    return it == m_nodeTable.cend() ? QString() : it->record.stableId;
}

bool ResourceCenterView::isViewOrInside(const QObject* object) const
{
    // Walks the parent chain, so the view itself or any of its descendants is refused as a page,
    // owner or header widget.
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == this)
            return true;
    }
    return false;
}

bool ResourceCenterView::isLive(const NavigationNodeRecord& record) const
{
    // A node is live only while both its page and its owner still exist; the QPointer fields turn
    // null on destruction.
    return record.pageWidget && record.owner;
}

ResourceCenterNavigationActivationContext ResourceCenterView::contextFor(const QString& key, int reason) const
{
    ResourceCenterNavigationActivationContext context;
    context.stableId = stableIdOfKey(key);
    context.previousStableId = stableIdOfKey(m_currentNodeKey);
    context.reason = static_cast<ResourceCenterNavigationActivationReason>(reason);
    return context;
}

// ---- navigation nodes ----

ResourceCenterView::OperationResult
ResourceCenterView::registerNavigationNode(const ResourceCenterNavigationNodeRegistration& registration)
{
    OperationResult result(registration.stableId, NotHandled);
    // Checks run in a fixed order, and the first failure is returned: thread and id, order,
    // provider rules, required arguments, duplicate id, duplicate page or owner, then whether the
    // page or owner lies inside the view.
    if (const int status = checkCall(registration.stableId, {registration.pageWidget, registration.owner}))
        return withStatus(result, status);
    if (!isValidOrder(registration.order))
        return withStatus(result, InvalidOrder);
    if (!providerAccepts(registration.provider, registration.stableId, registration.defaultNode))
        return withStatus(result, ReservedStableId);
    if (!registration.pageWidget || !registration.owner || registration.textContext.trimmed().isEmpty()
        || registration.sourceText.trimmed().isEmpty())
        return withStatus(result, InvalidArgument);
    const QString key = nodeKey(registration.stableId);
    if (m_nodeTable.contains(key))
        return withStatus(result, DuplicateStableId);
    for (const NavigationNodeEntry& entry : orderedNodes()) {
        if (entry.record.pageWidget == registration.pageWidget)
            return withStatus(result, DuplicateWidget);
        if (entry.record.owner == registration.owner)
            return withStatus(result, DuplicateOwner);
    }
    if (isViewOrInside(registration.pageWidget) || isViewOrInside(registration.owner))
        return withStatus(result, InvalidArgument);

    NavigationNodeEntry entry;
    entry.key = key;
    entry.order = registration.order;
    NavigationNodeRecord& record = entry.record;
    record.stableId = registration.stableId;
    record.textContext = registration.textContext;
    record.sourceText = registration.sourceText;
    record.icon = registration.icon;
    record.pageWidget = registration.pageWidget;
    // The page's original parent is saved so that unregistration can hand the page back to it.
    record.pageParent = registration.pageWidget->parentWidget();
    record.owner = registration.owner;
    record.defaultNode = registration.defaultNode;
    record.selectionGuard = registration.selectionGuard;
    record.activationHandler = registration.activationHandler;
    // The entry is inserted before the row so that orderedNodeIndex can find its place. Example:
    // existing orders 10 and 30 with the new order 20 give row 1.
    m_nodeTable.insert(key, entry);

    // The selection is read before the new row is added, to tell whether anything was selected
    // before this registration.
    const QString selectedBefore = m_navigation ? m_navigation->getSelectedTreeNodeId() : QString();

    auto* container = new QWidget;
    auto* containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);

    const int row = orderedNodeIndex(key);
    const bool placed = row >= 0 && m_navigation
        && m_navigation->insertNodeWithId(row, key, displayText(record), 1, record.icon)
        && m_navigation->bindNodeToStackPage(key, container);
    // If the row or its stack binding fails, any half-added row, the container and the table entry
    // are removed again.
    if (!placed) {
        if (m_navigation && m_navigation->hasNode(key))
            removeNavigationRow(key);
        delete container;
        m_nodeTable.remove(key);
        result.status = InvalidArgument;
        return result;
    }

    QWidget* page = registration.pageWidget;
    // Adding the page to the container's layout reparents it into the container.
    containerLayout->addWidget(page);
    NavigationNodeRecord& stored = m_nodeTable[key].record;
    stored.container = container;
    // If the page dies, the node is unregistered with pageDestroyed set, so the page is not
    // reparented and the container is deferred. If the owner dies, the page goes back to its
    // parent. When owner and page are the same object, the single connection covers both.
    stored.pageDestroyedConnection = connect(page, &QObject::destroyed, this,
                                             [this, key] { unregisterNavigationNodeRecord(key, true, true); });
    if (registration.owner != page) {
        stored.ownerDestroyedConnection = connect(registration.owner, &QObject::destroyed, this,
                                                  [this, key] { unregisterNavigationNodeRecord(key, false, true); });
    }

    // After finalization, a new node is activated when nothing was selected or when it is marked
    // default. If that activation fails, the registration is undone and the activation outcome is
    // returned instead of Registered.
    if (m_registrationsFinalized && (selectedBefore.isEmpty() || registration.defaultNode)) {
        const int outcome = activateNavigationNode(key, DefaultActivation);
        if (outcome == Activated) {
            result.status = Registered;
        } else {
            unregisterNavigationNodeRecord(key, false, false);
            result.status = outcome;
        }
        return result;
    }
    result.status = Registered;
    return result;
}

ResourceCenterView::OperationResult
ResourceCenterView::updateNavigationNode(const ResourceCenterNavigationNodeUpdate& update)
{
    OperationResult result(update.stableId, NotHandled);
    if (const int status = checkCall(update.stableId))
        return withStatus(result, status);
    if (!isValidOrder(update.order))
        return withStatus(result, InvalidOrder);
    const QString key = nodeKey(update.stableId);
    auto it = m_nodeTable.find(key);
    if (it == m_nodeTable.end())
        return withStatus(result, NotFound);
    // The old order is kept so that a failed move can be put back; the status is still
    // InvalidArgument afterwards.
    const int oldOrder = it->order;
    it->order = update.order;
    result.status = Updated;
    if (!placeNavigationNode(key)) {
        auto again = m_nodeTable.find(key);
        if (again != m_nodeTable.end()) {
            again->order = oldOrder;
            placeNavigationNode(key);
        }
        result.status = InvalidArgument;
    }
    return result;
}

bool ResourceCenterView::placeNavigationNode(const QString& key)
{
    if (!m_navigation)
        return false;
    const int target = orderedNodeIndex(key);
    if (target < 0)
        return false;
    const QModelIndex index = m_navigation->getTreeIndexByNodeId(key);
    // Only top-level rows are moved, and the target row must exist in the model.
    if (!index.isValid() || index.parent().isValid())
        return false;
    auto* model = qobject_cast<QStandardItemModel*>(m_navigation->getTreeModel());
    if (!model || target >= model->rowCount())
        return false;
    // takeRow and insertRow move the row's items without recreating them.
    if (index.row() != target) {
        const QList<QStandardItem*> items = model->takeRow(index.row());
        if (items.isEmpty())
            return false;
        model->insertRow(target, items);
    }
    // Moving a row can drop its selection, so the current node is selected again. Signals are
    // blocked and m_restoringSelection is set, so the guard allows it and no activation handler
    // runs.
    if (!m_currentNodeKey.isEmpty() && m_nodeTable.contains(m_currentNodeKey)) {
        const QSignalBlocker blocker(m_navigation);
        FlagScope restoring(m_restoringSelection);
        return m_navigation->activateNode(m_currentNodeKey);
    }
    return true;
}

ResourceCenterView::OperationResult
ResourceCenterView::requestNavigationNodeActivation(const ResourceCenterNavigationNodeActivationRequest& request)
{
    OperationResult result(request.stableId, NotHandled);
    if (const int status = checkCall(request.stableId))
        return withStatus(result, status);
    const QString key = nodeKey(request.stableId);
    if (!m_nodeTable.contains(key))
        return withStatus(result, NotFound);
    // A request made from inside a running activation, for example from a handler, is refused
    // instead of nesting.
    if (m_activationRunning)
        return withStatus(result, ActivationNotApplied);
    result.status = activateNavigationNode(key, ContributionRequest);
    return result;
}

int ResourceCenterView::activateNavigationNode(const QString& key, int reason)
{
    if (m_activationRunning)
        return ActivationNotApplied;
    if (!m_navigation || !m_nodeTable.contains(key))
        return NotFound;
    // The outcome is reset before the call, so a call that never reaches onTreeNodeClicked reports
    // ActivationNotApplied.
    m_activationOutcome = ActivationNotApplied;
    m_requestedReason = reason;
    m_programmaticActivation = true;
    const bool done = m_navigation->activateNode(key);
    m_programmaticActivation = false;
    return done ? m_activationOutcome : int(ActivationNotApplied);
}

bool ResourceCenterView::allowSelection(const QString& nodeId, bool selecting)
{
    // Deselection, restoring a selection and the Settings node are always allowed. Unknown nodes,
    // and nodes whose page or owner has gone, are refused.
    if (!selecting || m_restoringSelection || nodeId == SettingsNodeId)
        return true;
    const auto it = m_nodeTable.constFind(nodeId);
    if (it == m_nodeTable.cend() || !isLive(it->record))
        return false;
    const ResourceCenterNavigationCallback guard = it->record.selectionGuard;
    if (!guard)
        return true;
    // The guard can run any code, so the owner is watched with a QPointer, and both the owner and
    // the table entry are checked again after it returns.
    const QPointer<QObject> owner = it->record.owner;
    const int reason = m_programmaticActivation ? m_requestedReason : int(UserSelection);
    const bool allowed = guard(contextFor(nodeId, reason));
    return allowed && owner && m_nodeTable.contains(nodeId);
}

bool ResourceCenterView::runNodeActivation(const QString& key, const QString& previousKey, int reason)
{
    const auto it = m_nodeTable.constFind(key);
    if (it == m_nodeTable.cend() || !isLive(it->record))
        return false;
    // The handler and owner are copied out before the call, because the handler may change the
    // table; the result counts only if the owner and the entry still exist afterwards.
    const ResourceCenterNavigationCallback handler = it->record.activationHandler;
    const QPointer<QObject> owner = it->record.owner;
    if (handler) {
        ResourceCenterNavigationActivationContext context;
        context.stableId = it->record.stableId;
        context.previousStableId = stableIdOfKey(previousKey);
        context.reason = static_cast<ResourceCenterNavigationActivationReason>(reason);
        if (!handler(context))
            return false;
    }
    return owner && m_nodeTable.contains(key);
}

void ResourceCenterView::onTreeNodeClicked(const QString& nodeId, bool selected)
{
    if (!selected)
        return;
    // Clicking the node that is already current counts as activated without running its handler
    // again.
    if (nodeId == m_currentNodeKey) {
        m_activationOutcome = Activated;
        return;
    }
    if (m_activationRunning) {
        m_activationOutcome = ActivationNotApplied;
        return;
    }
    const QString previous = m_currentNodeKey;
    // Programmatic calls pass their requested reason; anything else is a user selection.
    const int reason = m_programmaticActivation ? m_requestedReason : int(UserSelection);
    m_activationRunning = true;
    // The target and previous keys stay set while the handler runs, so
    // unregisterNavigationNodeRecord can recognise a switch in progress.
    m_activationTargetKey = nodeId;
    m_activationPreviousKey = previous;
    const bool succeeded = runNodeActivation(nodeId, previous, reason);
    m_activationRunning = false;
    m_activationTargetKey.clear();
    m_activationPreviousKey.clear();

    if (succeeded) {
        m_currentNodeKey = nodeId;
        m_activationOutcome = Activated;
        // Only a successful switch updates the current key and sends the activation event with the
        // node's stable id.
        ZornaEventManager::sendEvent(ZornaEventType::ResourceCenterNavigationNodeActivated, stableIdOfKey(nodeId));
        return;
    }
    m_activationOutcome = ActivationRejected;
    // A refused switch puts the selection back on the previous node, or clears it.
    rollbackNavigationActivation(previous);
}

void ResourceCenterView::rollbackNavigationActivation(const QString& previousKey)
{
    if (!m_navigation)
        return;
    // Signals are blocked and the restoring flag is set, so reselecting the previous node runs
    // neither the guard nor a handler.
    const QSignalBlocker blocker(m_navigation);
    FlagScope restoring(m_restoringSelection);
    if (!previousKey.isEmpty() && m_nodeTable.contains(previousKey)) {
        if (m_navigation->activateNode(previousKey))
            m_currentNodeKey = previousKey;
        else
            m_currentNodeKey.clear();
        return;
    }
    // With no previous node, the selection is cleared and the placeholder page is shown, and the
    // result is checked so that a failed reset is at least logged.
    QTreeView* tree = m_navigation->getTreeView();
    if (tree && tree->selectionModel())
        tree->selectionModel()->clear();
    if (tree)
        tree->clearSelection();
    QStackedWidget* stack = m_navigation->getPageStack();
    if (stack)
        stack->setCurrentWidget(m_navigation->getPlaceholderPage());
    if (!m_navigation->getSelectedTreeNodeId().isEmpty() || !stack
        || stack->currentWidget() != m_navigation->getPlaceholderPage())
        qWarning().noquote() << "Failed to restore empty Resource Center Navigation state after activation rollback.";
    m_currentNodeKey.clear();
}

bool ResourceCenterView::removeNavigationRow(const QString& key)
{
    const QModelIndex index = m_navigation->getTreeIndexByNodeId(key);
    auto* model = qobject_cast<QStandardItemModel*>(m_navigation->getTreeModel());
    // Only top-level rows of a QStandardItemModel can be removed this way; anything else returns
    // false.
    if (!index.isValid() || index.parent().isValid() || !model)
        return false;
    return model->removeRow(index.row());
}

bool ResourceCenterView::unregisterNavigationNodeRecord(const QString& key, bool pageDestroyed, bool selectFallback)
{
    // Re-entrant removal of the same key, for example through a destroyed signal during removal,
    // is ignored. The record is copied because the table entry is changed and then erased below.
    if (m_nodesBeingRemoved.contains(key) || !m_nodeTable.contains(key))
        return false;
    const NavigationNodeRecord record = m_nodeTable.value(key).record;
    m_nodesBeingRemoved.insert(key);

    const bool wasCurrent = m_currentNodeKey == key;
    // If this node is the previous node of a running switch whose target is already selected, that
    // target is about to become current, so no fallback is picked.
    const bool skipFallback = wasCurrent && m_activationRunning && m_activationPreviousKey == key
        && !m_activationTargetKey.isEmpty() && m_nodeTable.contains(m_activationTargetKey) && m_navigation
        && m_navigation->getSelectedTreeNodeId() == m_activationTargetKey;

    QStringList candidates;
    // Fallback candidates, in order: the next node, the previous node, then the home node.
    // Example: removing "b" from [a, b, c] tries c, a, then home.
    if (wasCurrent && selectFallback && !skipFallback) {
        const QList<NavigationNodeEntry> ordered = orderedNodes();
        int at = -1;
        for (int i = 0; i < ordered.size(); ++i) {
            if (ordered.at(i).key == key)
                at = i;
        }
        if (at + 1 < ordered.size())
            candidates << ordered.at(at + 1).key;
        if (at > 0)
            candidates << ordered.at(at - 1).key;
        const QString home = nodeKey(HomeNodeId);
        if (m_nodeTable.contains(home) && home != key && !candidates.contains(home))
            candidates << home;
    }

    // The destroyed connections are cut and the callbacks dropped, so neither a signal nor the
    // owner's code runs for a node that is being removed.
    QObject::disconnect(record.pageDestroyedConnection);
    QObject::disconnect(record.ownerDestroyedConnection);
    {
        NavigationNodeRecord& stored = m_nodeTable[key].record;
        stored.selectionGuard = nullptr;
        stored.activationHandler = nullptr;
        stored.pageDestroyedConnection = QMetaObject::Connection();
        stored.ownerDestroyedConnection = QMetaObject::Connection();
    }

    if (wasCurrent) {
        bool replaced = false;
        if (!skipFallback) {
            for (const QString& candidate : qAsConst(candidates)) {
                if (m_nodeTable.contains(candidate)
                    && activateNavigationNode(candidate, FallbackActivation) == Activated) {
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced && m_currentNodeKey == key)
            m_currentNodeKey.clear();
    }

    // A page that still exists is taken out of the container and returned to the parent it had at
    // registration.
    if (!pageDestroyed && record.pageWidget) {
        QWidget* page = record.pageWidget;
        if (record.container && record.container->layout())
            record.container->layout()->removeWidget(page);
        page->setParent(record.pageParent);
    }

    if (m_navigation && m_navigation->hasNode(key)) {
        const bool removed = removeNavigationRow(key);
        if (removed) {
            // The container's connections to the navigation widget are cut before the container is
            // deleted.
            if (record.container)
                QObject::disconnect(record.container, nullptr, m_navigation, nullptr);
            m_navigation->clearNodePresentation(key);
        } else {
            qWarning().noquote() << "Failed to remove Resource Center Navigation node:" << record.stableId;
        }
    }

    if (record.container) {
        // A destroyed page's container is kept until the view's destructor instead of being
        // deleted from within the page's destroyed signal.
        if (pageDestroyed)
            m_deferredContainers.append(record.container);
        else
            delete record.container.data();
    }

    m_nodeTable.remove(key);
    // The current key is cleared again here in case the fallback activation left it pointing at
    // this node.
    if (m_currentNodeKey == key)
        m_currentNodeKey.clear();
    m_nodesBeingRemoved.remove(key);
    return true;
}

int ResourceCenterView::checkNodeChange(const QString& stableId) const
{
    if (const int status = checkCall(stableId))
        return status;
    const QString key = nodeKey(stableId);
    // Badge and activity changes need a node that exists in both the table and the navigation
    // widget.
    if (!m_navigation || !m_nodeTable.contains(key) || !m_navigation->hasNode(key))
        return NotFound;
    return NotHandled;
}

ResourceCenterView::OperationResult
ResourceCenterView::setNavigationNodeBadge(const ResourceCenterNavigationNodeBadgeUpdate& update)
{
    if (const int status = checkNodeChange(update.stableId))
        return OperationResult(update.stableId, status);
    const QString key = nodeKey(update.stableId);
    // A count of zero or less clears the badge, and the call succeeds only if the widget then
    // reports the expected count. Example: -3 clears the badge and expects 0.
    if (update.badgeCount > 0)
        m_navigation->setNodeBadgeCount(key, update.badgeCount);
    else
        m_navigation->clearNodeBadge(key);
    const bool applied = m_navigation->getNodeBadgeCount(key) == qMax(0, update.badgeCount);
    return OperationResult(update.stableId, applied ? Updated : InvalidArgument);
}

ResourceCenterView::OperationResult
ResourceCenterView::setNavigationNodeActivity(const ResourceCenterNavigationNodeActivityUpdate& update)
{
    if (const int status = checkNodeChange(update.stableId))
        return OperationResult(update.stableId, status);
    m_navigation->setNodeActivityIndicatorVisible(nodeKey(update.stableId), update.activityVisible);
    return OperationResult(update.stableId, Updated);
}

bool ResourceCenterView::removeItemByKey(const QString& key)
{
    // Items removed by key get fallback selection, unlike removal during teardown.
    if (key.startsWith(NavigationNodeKeyPrefix))
        return unregisterNavigationNodeRecord(key, false, true);
    if (key.startsWith(HeaderKeyPrefix))
        return unregisterHeader(key, false);
    return false;
}

// ---- Settings footer ----

void ResourceCenterView::onFooterNodeClicked(const QString& nodeId, bool selected)
{
    if (nodeId != SettingsNodeId)
        return;
    // The Settings selection follows what the panel handler returns, not the click. If a click
    // selects the node but the handler returns false, the node is deselected again.
    m_settingsPanelVisible = ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::SetSettingPanelVisible, selected);
    syncSettingsSelection();
}

void ResourceCenterView::setSettingsPanelVisible(bool visible)
{
    m_settingsPanelVisible = visible;
    syncSettingsSelection();
}

void ResourceCenterView::syncSettingsSelection()
{
    // The selection is written only when it differs, and with signals blocked, so the write does
    // not send footerNodeClicked again.
    if (!m_navigation || m_navigation->getNodeSelected(SettingsNodeId) == m_settingsPanelVisible)
        return;
    const QSignalBlocker blocker(m_navigation);
    m_navigation->setNodeSelected(SettingsNodeId, m_settingsPanelVisible);
}

// ---- headers ----

ResourceCenterView::OperationResult
ResourceCenterView::registerHeader(const ResourceCenterHeaderRegistration& registration)
{
    OperationResult result(registration.stableId, NotHandled);
    // Header checks follow the node order: thread and id, order, widget and stack, duplicate id,
    // duplicate widget, then whether the widget lies inside the view.
    if (const int status = checkCall(registration.stableId, {registration.widget}))
        return withStatus(result, status);
    if (!isValidOrder(registration.order))
        return withStatus(result, InvalidOrder);
    if (!registration.widget || !m_headerStack)
        return withStatus(result, InvalidArgument);
    const QString key = headerKey(registration.stableId);
    if (m_headerTable.contains(key))
        return withStatus(result, DuplicateStableId);
    for (const HeaderEntry& entry : qAsConst(m_headerTable)) {
        if (entry.record.widget == registration.widget)
            return withStatus(result, DuplicateWidget);
    }
    if (isViewOrInside(registration.widget))
        return withStatus(result, InvalidArgument);

    QWidget* widget = registration.widget;
    HeaderEntry entry;
    entry.key = key;
    entry.order = registration.order;
    entry.record.stableId = registration.stableId;
    entry.record.widget = widget;
    entry.record.widgetParent = widget->parentWidget();
    m_headerTable.insert(key, entry);
    // A header widget that dies is unregistered with widgetDestroyed set, so it is not reparented.
    const QMetaObject::Connection connection =
        connect(widget, &QObject::destroyed, this, [this, key] { unregisterHeader(key, true); });
    m_headerTable[key].record.destroyedConnection = connection;

    // addWidget reparents the widget into the stack. The entry is looked up again because signals
    // during that call may have removed or replaced it.
    const int index = m_headerStack->addWidget(widget);
    const auto stored = m_headerTable.constFind(key);
    if (index >= 0 && stored != m_headerTable.cend() && stored->record.widget == widget) {
        // Before finalization the presentation is left alone; finalizeRegistrations refreshes it
        // once.
        if (m_registrationsFinalized)
            refreshHeaderPresentation();
        result.status = m_headerTable.contains(key) ? Registered : InvalidArgument;
        return result;
    }
    // On failure the entry, the connection and the stack page are taken back, and the widget
    // returns to its old parent.
    m_headerTable.remove(key);
    QObject::disconnect(connection);
    m_headerStack->removeWidget(widget);
    widget->setParent(entry.record.widgetParent);
    if (m_registrationsFinalized)
        refreshHeaderPresentation();
    result.status = InvalidArgument;
    return result;
}

ResourceCenterView::OperationResult ResourceCenterView::updateHeader(const ResourceCenterHeaderUpdate& update)
{
    OperationResult result(update.stableId, NotHandled);
    if (const int status = checkCall(update.stableId))
        return withStatus(result, status);
    if (!isValidOrder(update.order))
        return withStatus(result, InvalidOrder);
    const QString key = headerKey(update.stableId);
    auto it = m_headerTable.find(key);
    if (it == m_headerTable.end())
        return withStatus(result, NotFound);
    // Only the order changes. The refresh can unregister a header that fails to become current,
    // and that is reported as InvalidArgument.
    it->order = update.order;
    result.status = Updated;
    if (m_registrationsFinalized) {
        refreshHeaderPresentation();
        if (!m_headerTable.contains(key))
            result.status = InvalidArgument;
    }
    return result;
}

bool ResourceCenterView::unregisterHeader(const QString& key, bool widgetDestroyed)
{
    // Empty keys, unknown keys and removals already in progress return false.
    if (key.isEmpty() || m_headersBeingRemoved.contains(key) || !m_headerTable.contains(key))
        return false;
    m_headersBeingRemoved.insert(key);
    const HeaderRecord record = m_headerTable.value(key).record;
    QObject::disconnect(record.destroyedConnection);
    m_headerTable.remove(key);
    // The refresh chooses the next header. During teardown or before finalization, only the
    // current key is cleared when it names this header.
    if (m_registrationsFinalized && !m_tearingDownHeaders)
        refreshHeaderPresentation();
    else if (m_currentHeaderKey == key)
        m_currentHeaderKey.clear();
    if (!widgetDestroyed && record.widget) {
        if (m_headerStack)
            m_headerStack->removeWidget(record.widget);
        // A widget that still exists is taken out of the stack and returned to the parent it had
        // at registration.
        record.widget->setParent(record.widgetParent);
    }
    m_headersBeingRemoved.remove(key);
    return true;
}

void ResourceCenterView::refreshHeaderPresentation()
{
    if (!m_navigation || !m_headerStack)
        return;
    // During teardown the header is hidden and nothing new is shown.
    if (m_tearingDownHeaders) {
        m_navigation->setHeaderVisible(false);
        m_currentHeaderKey.clear();
        return;
    }
    // A nested call only asks for another pass; the outer loop below runs again instead of
    // recursing.
    if (m_headerRefreshRunning) {
        m_headerRefreshAgain = true;
        return;
    }
    FlagScope running(m_headerRefreshRunning);
    do {
        m_headerRefreshAgain = false;
        const QList<HeaderEntry> ordered = orderedHeaders();
        // The first header in order whose widget still exists is shown; entries whose widget has
        // gone are skipped.
        const auto first = std::find_if(ordered.cbegin(), ordered.cend(),
                                        [](const HeaderEntry& e) { return !e.record.widget.isNull(); });
        if (first == ordered.cend()) {
            m_navigation->setHeaderVisible(false);
            m_navigation->setHeaderSeparatorVisible(false);
            m_currentHeaderKey.clear();
            // In a do-while, continue jumps to the condition, so the loop ends here unless a
            // nested call asked for another pass.
            continue;
        }
        QWidget* widget = first->record.widget;
        m_headerStack->setCurrentWidget(widget);
        const auto stored = m_headerTable.constFind(first->key);
        if (stored != m_headerTable.cend() && stored->record.widget == widget
            && m_headerStack->currentWidget() == widget) {
            m_currentHeaderKey = first->key;
            m_navigation->setHeaderVisible(true);
            m_navigation->setHeaderSeparatorVisible(false);
        } else {
            // A header that could not be made current is unregistered, and the loop runs again to
            // try the next one in order.
            unregisterHeader(first->key, false);
            m_headerRefreshAgain = true;
        }
    } while (m_headerRefreshAgain);
}

#include "moc_ResourceCenterView.cpp"
