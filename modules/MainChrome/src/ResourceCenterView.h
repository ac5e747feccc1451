#pragma once

#include <TarsilonUiContribution.h>
#include <ZornaLayoutPageBase.h>

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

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

// The resource-centre view: hosts the navigation nodes and header widgets other modules contribute. A node's
// page is shown while the node is current; of the headers, the first in order is shown. Contributed widgets
// stay their contributors': the view hands each back to its former parent when the contribution is removed.
class ResourceCenterView : public QWidget
{
    Q_OBJECT
public:
    explicit ResourceCenterView(QWidget* parent = nullptr);
    ~ResourceCenterView() override;

    void setupUi();
    void retranslateNavigation();

    TarsilonUiContribution::OperationResult registerNavigationNode(
        const TarsilonUiContribution::ResourceCenterNavigationNodeRegistration& registration);
    TarsilonUiContribution::OperationResult updateNavigationNode(
        const TarsilonUiContribution::ResourceCenterNavigationNodeUpdate& update);
    TarsilonUiContribution::OperationResult requestNavigationNodeActivation(
        const TarsilonUiContribution::ResourceCenterNavigationNodeActivationRequest& request);
    TarsilonUiContribution::OperationResult setNavigationNodeBadge(
        const TarsilonUiContribution::ResourceCenterNavigationNodeBadgeUpdate& update);
    TarsilonUiContribution::OperationResult setNavigationNodeActivity(
        const TarsilonUiContribution::ResourceCenterNavigationNodeActivityUpdate& update);
    TarsilonUiContribution::OperationResult registerHeader(
        const TarsilonUiContribution::ResourceCenterHeaderRegistration& registration);
    TarsilonUiContribution::OperationResult updateHeader(
        const TarsilonUiContribution::ResourceCenterHeaderUpdate& update);

    // Removes a node or header by its internal key; false when nothing was registered under it.
    bool removeItemByKey(const QString& key);
    bool unregisterNavigationNodeRecord(const QString& key, bool pageDestroyed, bool selectFallback);
    bool unregisterHeader(const QString& key, bool widgetDestroyed);

    bool finalizeRegistrations();
    void focusCurrentPage();
    void setSettingsPanelVisible(bool visible);

    QString currentNodeStableId() const;
    QString currentHeaderStableId() const;
    int badgeCount(const QString& stableId) const;
    bool activityVisible(const QString& stableId) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Node {
        QString key;
        int order = 0;
        TarsilonUiContribution::ResourceCenterNavigationNodeRegistration record;
        QPointer<QWidget> page;
        QPointer<QWidget> pageParent;
        QPointer<QObject> owner;
        QPointer<QWidget> container;
        QMetaObject::Connection pageDestroyed;
        QMetaObject::Connection ownerDestroyed;
        int badge = 0;
        bool activity = false;
    };
    struct Header {
        QString key;
        QString stableId;
        int order = 0;
        QPointer<QWidget> widget;
        QPointer<QWidget> widgetParent;
        QMetaObject::Connection destroyed;
    };

    // Fails with 10 off the view's or the application's thread, else with 4 for an invalid id.
    int checkCall(const QString& stableId, const QObject* handedOver = nullptr, const QObject* second = nullptr) const;
    QList<Node> orderedNodes() const;
    // Applies a change to a registered node: 2, or 10, 4 and 6 as for every call.
    TarsilonUiContribution::OperationResult changeNode(const QString& stableId, const std::function<void(Node&)>& change);
    QList<Header> orderedHeaders() const;
    int activateNavigationNode(const QString& key, int reason);
    void refreshHeaderPresentation();

    QStackedWidget* headerStack = nullptr;
    QStackedWidget* pageStack = nullptr;
    QHash<QString, Node> nodes;
    QHash<QString, Header> headers;
    QSet<QString> nodesBeingRemoved;
    QSet<QString> headersBeingRemoved;
    QList<QPointer<QWidget>> deferredContainers;
    QString currentNodeKey;
    QString currentHeaderKey;
    bool activationRunning = false;
    bool settingsPanelVisible = false;
    bool registrationsFinalized = false;
    bool tearingDown = false;
};
