#include "ResourceCenterView.h"

#include <TarsilonLayoutIds.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

using namespace TarsilonUiContribution;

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
    registerLayout(TarsilonLayoutIds::ResourceCenterContentDock, layout, nullptr);
}

ResourceCenterView::ResourceCenterView(QWidget* parent)
    : QWidget(parent)
{
}

ResourceCenterView::~ResourceCenterView()
{
    tearingDown = true;
    for (const Header& header : orderedHeaders())
        unregisterHeader(header.key, false);
    for (const Node& node : orderedNodes())
        unregisterNavigationNodeRecord(node.key, false, false);
    currentNodeKey.clear();
    for (const QPointer<QWidget>& container : qAsConst(deferredContainers))
        delete container.data();
}

void ResourceCenterView::setupUi()
{
    if (pageStack)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    headerStack = new QStackedWidget(this);
    headerStack->setObjectName(QStringLiteral("ResourceCenterHeaderStack"));
    headerStack->hide();
    pageStack = new QStackedWidget(this);
    pageStack->setObjectName(QStringLiteral("ResourceCenterPageStack"));
    layout->addWidget(headerStack, 0);
    layout->addWidget(pageStack, 1);
}

void ResourceCenterView::retranslateNavigation()
{
    // Node labels are shown by the navigation pane; nothing of this view carries text of its own.
}

void ResourceCenterView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateNavigation();
}

int ResourceCenterView::checkCall(const QString& stableId, const QObject* handedOver, const QObject* second) const
{
    QThread* current = QThread::currentThread();
    const QCoreApplication* app = QCoreApplication::instance();
    if (thread() != current || (app && app->thread() != current))
        return WrongThread;
    if ((handedOver && handedOver->thread() != thread()) || (second && second->thread() != thread()))
        return WrongThread;
    if (!isValidStableId(stableId))
        return InvalidStableId;
    return NotHandled;
}

QList<ResourceCenterView::Node> ResourceCenterView::orderedNodes() const
{
    QList<Node> list = nodes.values();
    std::sort(list.begin(), list.end(), [](const Node& a, const Node& b) {
        if (a.order != b.order)
            return a.order < b.order;
        const int byId = QString::compare(a.record.stableId, b.record.stableId, Qt::CaseSensitive);
        return byId != 0 ? byId < 0 : a.key < b.key;
    });
    return list;
}

QList<ResourceCenterView::Header> ResourceCenterView::orderedHeaders() const
{
    QList<Header> list = headers.values();
    std::sort(list.begin(), list.end(), [](const Header& a, const Header& b) {
        if (a.order != b.order)
            return a.order < b.order;
        const int byId = QString::compare(a.stableId, b.stableId, Qt::CaseSensitive);
        return byId != 0 ? byId < 0 : a.key < b.key;
    });
    return list;
}

OperationResult ResourceCenterView::registerNavigationNode(const ResourceCenterNavigationNodeRegistration& r)
{
    OperationResult result(r.stableId, checkCall(r.stableId, r.pageWidget, r.owner));
    if (result.status != NotHandled)
        return result;
    if (!isValidOrder(r.order)) {
        result.status = InvalidOrder;
        return result;
    }
    if (r.stableId == SettingsNodeId || !providerAccepts(r.provider, r.stableId, r.defaultNode)) {
        result.status = ReservedStableId;
        return result;
    }
    if (!r.pageWidget || !r.owner || r.textContext.trimmed().isEmpty() || r.sourceText.trimmed().isEmpty()) {
        result.status = InvalidArgument;
        return result;
    }
    const QString key = NavigationNodeKeyPrefix + r.stableId;
    if (nodes.contains(key)) {
        result.status = DuplicateStableId;
        return result;
    }
    for (const Node& node : orderedNodes()) {
        if (node.page == r.pageWidget) {
            result.status = DuplicateWidget;
            return result;
        }
        if (node.owner == r.owner) {
            result.status = DuplicateOwner;
            return result;
        }
    }
    auto insideView = [this](const QObject* object) {
        for (const QObject* o = object; o; o = o->parent()) {
            if (o == this)
                return true;
        }
        return false;
    };
    if (insideView(r.pageWidget) || insideView(r.owner) || !pageStack) {
        result.status = InvalidArgument;
        return result;
    }

    Node node;
    node.key = key;
    node.order = r.order;
    node.record = r;
    node.page = r.pageWidget;
    node.pageParent = r.pageWidget->parentWidget();
    node.owner = r.owner;
    const bool nothingSelected = currentNodeKey.isEmpty();

    auto* container = new QWidget;
    auto* containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    containerLayout->addWidget(r.pageWidget, 0);
    pageStack->addWidget(container);
    node.container = container;
    node.pageDestroyed = connect(r.pageWidget, &QObject::destroyed, this,
                                 [this, key] { unregisterNavigationNodeRecord(key, true, true); });
    if (r.owner != r.pageWidget) {
        node.ownerDestroyed = connect(r.owner, &QObject::destroyed, this,
                                      [this, key] { unregisterNavigationNodeRecord(key, false, true); });
    }
    nodes.insert(key, node);
    result.status = Registered;

    if (registrationsFinalized && (nothingSelected || r.defaultNode)) {
        const int outcome = activateNavigationNode(key, DefaultActivation);
        if (outcome != Activated) {
            unregisterNavigationNodeRecord(key, false, false);
            result.status = outcome;
        }
    }
    return result;
}

OperationResult ResourceCenterView::updateNavigationNode(const ResourceCenterNavigationNodeUpdate& u)
{
    if (checkCall(u.stableId) == NotHandled && !isValidOrder(u.order))
        return OperationResult(u.stableId, InvalidOrder);
    return changeNode(u.stableId, [&](Node& node) { node.order = u.order; });
}

OperationResult ResourceCenterView::requestNavigationNodeActivation(const ResourceCenterNavigationNodeActivationRequest& r)
{
    OperationResult result(r.stableId, checkCall(r.stableId));
    if (result.status != NotHandled)
        return result;
    const QString key = NavigationNodeKeyPrefix + r.stableId;
    if (!nodes.contains(key) || !pageStack)
        result.status = NotFound;
    else if (activationRunning)
        result.status = ActivationNotApplied;
    else
        result.status = activateNavigationNode(key, ContributionRequest);
    return result;
}

int ResourceCenterView::activateNavigationNode(const QString& key, int reason)
{
    if (activationRunning)
        return ActivationNotApplied;
    auto it = nodes.find(key);
    if (it == nodes.end() || !pageStack)
        return NotFound;
    if (key == currentNodeKey)
        return Activated;
    if (!it->page || !it->owner)
        return ActivationNotApplied;

    ResourceCenterNavigationActivationContext context;
    context.stableId = it->record.stableId;
    context.previousStableId = nodes.value(currentNodeKey).record.stableId;
    context.reason = ResourceCenterNavigationActivationReason(reason);
    const ResourceCenterNavigationCallback guard = it->record.selectionGuard;
    const ResourceCenterNavigationCallback handler = it->record.activationHandler;
    QPointer<QObject> owner = it->owner;

    activationRunning = true;
    bool selected = !guard || guard(context);
    selected = selected && owner && nodes.contains(key);
    bool accepted = false;
    if (selected)
        accepted = (!handler || handler(context)) && owner && nodes.contains(key);
    activationRunning = false;
    if (!selected)
        return ActivationNotApplied;
    if (!accepted)
        return ActivationRejected;

    currentNodeKey = key;
    const Node& node = nodes[key];
    if (node.container)
        pageStack->setCurrentWidget(node.container);
    ZornaEventManager::sendEvent(ZornaEventType::ResourceCenterNavigationNodeActivated, node.record.stableId);
    return Activated;
}

OperationResult ResourceCenterView::changeNode(const QString& stableId, const std::function<void(Node&)>& change)
{
    OperationResult result(stableId, checkCall(stableId));
    if (result.status != NotHandled)
        return result;
    auto it = nodes.find(NavigationNodeKeyPrefix + stableId);
    if (it == nodes.end() || !pageStack) {
        result.status = NotFound;
        return result;
    }
    change(*it);
    result.status = Updated;
    return result;
}

OperationResult ResourceCenterView::setNavigationNodeBadge(const ResourceCenterNavigationNodeBadgeUpdate& u)
{
    return changeNode(u.stableId, [&](Node& node) { node.badge = std::max(0, u.badgeCount); });
}

OperationResult ResourceCenterView::setNavigationNodeActivity(const ResourceCenterNavigationNodeActivityUpdate& u)
{
    return changeNode(u.stableId, [&](Node& node) { node.activity = u.activityVisible; });
}

bool ResourceCenterView::unregisterNavigationNodeRecord(const QString& key, bool pageDestroyed, bool selectFallback)
{
    if (nodesBeingRemoved.contains(key) || !nodes.contains(key))
        return false;
    Node node = nodes.value(key);
    nodesBeingRemoved.insert(key);

    const bool wasCurrent = currentNodeKey == key;
    QStringList candidates;
    if (wasCurrent && selectFallback && !tearingDown) {
        const QList<Node> ordered = orderedNodes();
        int index = -1;
        for (int i = 0; i < ordered.size(); ++i) {
            if (ordered.at(i).key == key)
                index = i;
        }
        if (index + 1 < ordered.size())
            candidates << ordered.at(index + 1).key;
        if (index > 0)
            candidates << ordered.at(index - 1).key;
        const QString home = NavigationNodeKeyPrefix + HomeNodeId;
        if (nodes.contains(home) && home != key && !candidates.contains(home))
            candidates << home;
    }

    disconnect(node.pageDestroyed);
    disconnect(node.ownerDestroyed);
    // Nothing further calls into the leaving contributor.
    nodes[key].record.selectionGuard = nullptr;
    nodes[key].record.activationHandler = nullptr;

    if (wasCurrent) {
        currentNodeKey.clear();
        for (const QString& candidate : qAsConst(candidates)) {
            if (nodes.contains(candidate) && activateNavigationNode(candidate, FallbackActivation) == Activated)
                break;
        }
    }
    if (!pageDestroyed && node.page) {
        if (node.container && node.container->layout())
            node.container->layout()->removeWidget(node.page);
        node.page->setParent(node.pageParent.data());
    }
    if (node.container) {
        if (pageStack)
            pageStack->removeWidget(node.container);
        if (pageDestroyed)
            deferredContainers.append(node.container);
        else
            delete node.container.data();
    }
    nodes.remove(key);
    if (currentNodeKey == key)
        currentNodeKey.clear();
    nodesBeingRemoved.remove(key);
    return true;
}

OperationResult ResourceCenterView::registerHeader(const ResourceCenterHeaderRegistration& r)
{
    OperationResult result(r.stableId, checkCall(r.stableId, r.widget));
    if (result.status != NotHandled)
        return result;
    if (!isValidOrder(r.order)) {
        result.status = InvalidOrder;
        return result;
    }
    if (!r.widget || !headerStack) {
        result.status = InvalidArgument;
        return result;
    }
    const QString key = HeaderKeyPrefix + r.stableId;
    if (headers.contains(key)) {
        result.status = DuplicateStableId;
        return result;
    }
    for (const Header& header : qAsConst(headers)) {
        if (header.widget == r.widget) {
            result.status = DuplicateWidget;
            return result;
        }
    }
    if (r.widget == this || isAncestorOf(r.widget)) {
        result.status = InvalidArgument;
        return result;
    }
    Header header;
    header.key = key;
    header.stableId = r.stableId;
    header.order = r.order;
    header.widget = r.widget;
    header.widgetParent = r.widget->parentWidget();
    header.destroyed = connect(r.widget, &QObject::destroyed, this, [this, key] { unregisterHeader(key, true); });
    headers.insert(key, header);
    headerStack->addWidget(r.widget);
    if (registrationsFinalized)
        refreshHeaderPresentation();
    result.status = headers.contains(key) ? Registered : InvalidArgument;
    return result;
}

OperationResult ResourceCenterView::updateHeader(const ResourceCenterHeaderUpdate& u)
{
    OperationResult result(u.stableId, checkCall(u.stableId));
    if (result.status != NotHandled)
        return result;
    if (!isValidOrder(u.order)) {
        result.status = InvalidOrder;
        return result;
    }
    const QString key = HeaderKeyPrefix + u.stableId;
    auto it = headers.find(key);
    if (it == headers.end()) {
        result.status = NotFound;
        return result;
    }
    it->order = u.order;
    result.status = Updated;
    if (registrationsFinalized) {
        refreshHeaderPresentation();
        if (!headers.contains(key))
            result.status = InvalidArgument;
    }
    return result;
}

bool ResourceCenterView::unregisterHeader(const QString& key, bool widgetDestroyed)
{
    if (key.isEmpty() || headersBeingRemoved.contains(key) || !headers.contains(key))
        return false;
    headersBeingRemoved.insert(key);
    const Header header = headers.take(key);
    disconnect(header.destroyed);
    if (currentHeaderKey == key)
        currentHeaderKey.clear();
    if (!widgetDestroyed && header.widget) {
        if (headerStack)
            headerStack->removeWidget(header.widget);
        header.widget->setParent(header.widgetParent.data());
    }
    if (registrationsFinalized && !tearingDown)
        refreshHeaderPresentation();
    headersBeingRemoved.remove(key);
    return true;
}

bool ResourceCenterView::removeItemByKey(const QString& key)
{
    if (key.startsWith(NavigationNodeKeyPrefix))
        return unregisterNavigationNodeRecord(key, false, true);
    if (key.startsWith(HeaderKeyPrefix))
        return unregisterHeader(key, false);
    return false;
}

void ResourceCenterView::refreshHeaderPresentation()
{
    if (!headerStack)
        return;
    for (const Header& header : orderedHeaders()) {
        if (!header.widget)
            continue;
        headerStack->setCurrentWidget(header.widget);
        currentHeaderKey = header.key;
        headerStack->show();
        return;
    }
    currentHeaderKey.clear();
    headerStack->hide();
}

bool ResourceCenterView::finalizeRegistrations()
{
    if (registrationsFinalized)
        return true;
    registrationsFinalized = true;
    refreshHeaderPresentation();
    retranslateNavigation();
    const QList<Node> ordered = orderedNodes();
    if (!ordered.isEmpty()) {
        QString target = ordered.first().key;
        for (const Node& node : ordered) {
            if (node.record.defaultNode) {
                target = node.key;
                break;
            }
        }
        if (activateNavigationNode(target, DefaultActivation) != Activated)
            qWarning().noquote() << "Resource Center default Navigation activation failed; Shell remains available:"
                                 << nodes.value(target).record.stableId;
    }
    return true;
}

void ResourceCenterView::focusCurrentPage()
{
    const Node node = nodes.value(currentNodeKey);
    if (node.page && node.page->isVisible() && node.page->isEnabled())
        node.page->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void ResourceCenterView::setSettingsPanelVisible(bool visible)
{
    settingsPanelVisible = visible;
}

QString ResourceCenterView::currentNodeStableId() const
{
    return nodes.value(currentNodeKey).record.stableId;
}

QString ResourceCenterView::currentHeaderStableId() const
{
    return headers.value(currentHeaderKey).stableId;
}

int ResourceCenterView::badgeCount(const QString& stableId) const
{
    return nodes.value(NavigationNodeKeyPrefix + stableId).badge;
}

bool ResourceCenterView::activityVisible(const QString& stableId) const
{
    return nodes.value(NavigationNodeKeyPrefix + stableId).activity;
}
