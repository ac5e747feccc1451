#pragma once

#include <TarsilonUiContribution.h>
#include <UxWidgets/UxNavigationWidget.h>
#include <ZornaLayoutPageBase.h>

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QStackedWidget;

// The resource-centre page: one horizontal slot, the dock of the resource-centre view.
class ResourceCenterPage : public ZornaLayoutPageBase
{
    Q_OBJECT
public:
    ResourceCenterPage(const QString& pageId, const QStringList& roleIds);

protected:
    void setupUi();
};

// The navigation of the resource centre; it only opens the tree model to the view, which keeps the rows in
// its own order.
class OrderedResourceCenterNavigationWidget : public UxNavigationWidget
{
public:
    using UxNavigationWidget::UxNavigationWidget;
    using UxNavigationWidget::getPageStack;
    using UxNavigationWidget::getPlaceholderPage;
    using UxNavigationWidget::getTreeIndexByNodeId;
    using UxNavigationWidget::getTreeModel;
    using UxNavigationWidget::getTreeView;
};

// The resource-centre view: a navigation whose page nodes other modules contribute, each bound to a content
// page the contributor owns; a fixed footer node "Settings" that shows and hides the settings panel; and a
// header slot that shows the first of the contributed header widgets in order.
//
// Nodes and headers are ordered by order, then stable id (case-sensitive), then key. Contributed widgets
// stay their contributors': a page lives in a container of the view while its node is registered and goes
// back to its former parent when the node is removed; a header widget likewise with the header stack.
// Every operation runs on the GUI thread; re-entry from contributors' callbacks is expected.
class ResourceCenterView : public QWidget
{
    Q_OBJECT
public:
    using OperationResult = TarsilonUiContribution::OperationResult;

    explicit ResourceCenterView(QWidget* parent = nullptr);
    ~ResourceCenterView() override;

    void setupUi();
    void retranslateNavigation();
    bool finalizeRegistrations();
    void focusCurrentPage();
    void setSettingsPanelVisible(bool visible);

    OperationResult registerNavigationNode(
        const TarsilonUiContribution::ResourceCenterNavigationNodeRegistration& registration);
    OperationResult updateNavigationNode(const TarsilonUiContribution::ResourceCenterNavigationNodeUpdate& update);
    OperationResult requestNavigationNodeActivation(
        const TarsilonUiContribution::ResourceCenterNavigationNodeActivationRequest& request);
    OperationResult setNavigationNodeBadge(const TarsilonUiContribution::ResourceCenterNavigationNodeBadgeUpdate& update);
    OperationResult setNavigationNodeActivity(
        const TarsilonUiContribution::ResourceCenterNavigationNodeActivityUpdate& update);
    OperationResult registerHeader(const TarsilonUiContribution::ResourceCenterHeaderRegistration& registration);
    OperationResult updateHeader(const TarsilonUiContribution::ResourceCenterHeaderUpdate& update);

    // Removal by internal key; false when nothing is registered under it (or its removal is running).
    bool unregisterNavigationNodeRecord(const QString& key, bool pageDestroyed, bool selectFallback);
    bool unregisterHeader(const QString& key, bool widgetDestroyed);
    // A node key or a header key, removed with the contribution's widget handed back.
    bool removeItemByKey(const QString& key);

    static QString nodeKey(const QString& stableId);
    static QString headerKey(const QString& stableId);

    OrderedResourceCenterNavigationWidget* navigation() const { return m_navigation; }
    QStackedWidget* headerStack() const { return m_headerStack; }
    // Stable id of the current node and of the header shown; empty when none.
    QString currentNodeStableId() const;
    QString currentHeaderStableId() const;
    bool isSettingsPanelVisible() const { return m_settingsPanelVisible; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct NavigationNodeRecord {
        QString stableId;
        QString textContext;
        QString sourceText;
        QIcon icon;
        QPointer<QWidget> pageWidget;
        QPointer<QWidget> pageParent;
        QPointer<QObject> owner;
        QPointer<QWidget> container;
        bool defaultNode = false;
        TarsilonUiContribution::ResourceCenterNavigationCallback selectionGuard;
        TarsilonUiContribution::ResourceCenterNavigationCallback activationHandler;
        QMetaObject::Connection pageDestroyedConnection;
        QMetaObject::Connection ownerDestroyedConnection;
    };
    struct NavigationNodeEntry {
        QString key;
        int order = 0;
        NavigationNodeRecord record;
    };
    struct HeaderRecord {
        QString stableId;
        QPointer<QWidget> widget;
        QPointer<QWidget> widgetParent;
        QMetaObject::Connection destroyedConnection;
    };
    struct HeaderEntry {
        QString key;
        int order = 0;
        HeaderRecord record;
    };

    // 10 off the view's or the application's thread (or a handed-over object's), 4 for an invalid id, else 0.
    int checkCall(const QString& stableId, std::initializer_list<const QObject*> handedOver = {}) const;
    // checkCall, then 6 for a node that is not registered or not in the navigation.
    int checkNodeChange(const QString& stableId) const;
    QList<NavigationNodeEntry> orderedNodes() const;
    QList<HeaderEntry> orderedHeaders() const;
    int orderedNodeIndex(const QString& key) const;
    QString displayText(const NavigationNodeRecord& record) const;
    QString stableIdOfKey(const QString& key) const;
    bool isLive(const NavigationNodeRecord& record) const;
    bool isViewOrInside(const QObject* object) const;

    bool placeNavigationNode(const QString& key);
    int activateNavigationNode(const QString& key, int reason);
    bool allowSelection(const QString& nodeId, bool selecting);
    bool runNodeActivation(const QString& key, const QString& previousKey, int reason);
    void onTreeNodeClicked(const QString& nodeId, bool selected);
    void rollbackNavigationActivation(const QString& previousKey);
    bool removeNavigationRow(const QString& key);
    TarsilonUiContribution::ResourceCenterNavigationActivationContext contextFor(const QString& key, int reason) const;

    void addSettingsFooterNode();
    void onFooterNodeClicked(const QString& nodeId, bool selected);
    void syncSettingsSelection();
    void refreshHeaderPresentation();

    OrderedResourceCenterNavigationWidget* m_navigation = nullptr;
    QStackedWidget* m_headerStack = nullptr;
    QHash<QString, NavigationNodeEntry> m_nodeTable;
    QSet<QString> m_nodesBeingRemoved;
    QList<QPointer<QWidget>> m_deferredContainers;
    QHash<QString, HeaderEntry> m_headerTable;
    QSet<QString> m_headersBeingRemoved;
    QString m_currentHeaderKey;
    QString m_currentNodeKey;
    QString m_activationTargetKey;
    QString m_activationPreviousKey;
    int m_requestedReason = TarsilonUiContribution::UserSelection;
    int m_activationOutcome = TarsilonUiContribution::ActivationNotApplied;
    bool m_activationRunning = false;
    bool m_programmaticActivation = false;
    bool m_restoringSelection = false;
    bool m_removingAllNodes = false;
    bool m_headerRefreshRunning = false;
    bool m_headerRefreshAgain = false;
    bool m_tearingDownHeaders = false;
    bool m_settingsPanelVisible = false;
    bool m_registrationsFinalized = false;
};
