#pragma once

// The cloud plug-in started in this process by the real module manager beside the window frame, the
// settings panel and the resource index, and what the tests read of the hosts: the plug-in's widgets,
// the resource-centre navigation and its activation.
#include <TestFiles.h>
#include <TestSupport.h>
#include <TarsilonUiContribution.h>
#include <UxWidgets/UxNavigationWidget.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

// The module manager starts only with the host's key; the tests stand in for the host.
class ZornaBootstrap
{
public:
    static HostPrivilegeKey key() { return HostPrivilegeKey(); }
};

namespace modulehost {

// The payload types the plug-in registers by name when it is created, in its order.
inline const char* const kPayloadMetatypes[] = {
    "TarsilonResourceCenterAccount::AccountViewModel",
    "TarsilonResourceCenterAccount::SignInAttentionState",
    "TarsilonRecentRecovery::ActionRegistration",
    "TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement",
    "TarsilonVespiraMaterializationRecovery::ReadyMaterialization",
    "TarsilonResourceCenterAccount::SignInPreferenceViewModel",
    "ResourceCenterVespira::SignInRequestResult",
    "TarsilonUiContribution::ResourceCenterNavigationActivationContext",
    "TarsilonUiContribution::ResourceCenterNavigationNodeRegistration",
    "TarsilonUiContribution::ResourceCenterHeaderRegistration",
    "TarsilonUiContribution::SettingPageRegistration"};

inline const char* const kModuleClasses[] = {"ResourceCenterVespiraView",  "ResourceCenterDownloadCenterView",
                                      "ResourceCenterAccountHeaderButton", "SettingAccountPage",
                                      "VespiraDownloadStatusButton", "VespiraDownloadStatusFlyout"};

// Starts the manifest's modules from the build tree; false when the manager refused.
inline bool startModules()
{
    const QString manifest = QDir(tarsilon::test::tempRoot()).filePath(QStringLiteral("VespiraHostModules.xml"));
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n";
    const auto module = [&xml](const char* name, const char* type, int priority) {
        xml += QStringLiteral("  <module><moduleName>%1</moduleName><moduleVersion>1.0.0</moduleVersion>"
                              "<moduleType>%2</moduleType><moduleEnable>true</moduleEnable>"
                              "<moduleLoadPriority>%3</moduleLoadPriority></module>\n")
                   .arg(QLatin1String(name), QLatin1String(type))
                   .arg(priority)
                   .toUtf8();
    };
    module("MainChrome", "core", 500);
    module("AssetLobby", "core", 700);
    module("PrefsSheet", "core", 700);
    module("VespiraAssets", "plugin", 950);
    xml += "</Modules>\n";
    if (!tarsilon::test::writeFile(manifest, xml))
        return false;
    return ZornaModuleManager::getInstance().startup(ZornaBootstrap::key(), manifest,
                                                     QStringLiteral(TARSILON_BIN_DIR "/Modules/Core"),
                                                     QStringLiteral(TARSILON_BIN_DIR "/Modules/Plugins"), {});
}

// Every widget of the plug-in's classes (the structural probe for what the module leaves behind).
inline QList<QPointer<QWidget>> moduleWidgets()
{
    QList<QPointer<QWidget>> found;
    for (QWidget* w : QApplication::allWidgets())
        for (const char* name : kModuleClasses)
            if (w->inherits(name))
                found << w;
    return found;
}

inline QWidget* moduleWidget(const char* className)
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->inherits(className))
            return w;
    return nullptr;
}

inline bool hasAncestor(const QWidget* w, const char* className)
{
    for (const QObject* p = w ? w->parent() : nullptr; p; p = p->parent())
        if (p->inherits(className))
            return true;
    return false;
}

// The window frame's navigation names a contributed node by a key made of a prefix and its stable id.
inline QString nodeKey(const QString& stableId)
{
    return TarsilonUiContribution::NavigationNodeKeyPrefix + stableId;
}

inline UxNavigationWidget* resourceCentreNavigation()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* nav = qobject_cast<UxNavigationWidget*>(w); nav && hasAncestor(nav, "ResourceCenterView"))
            return nav;
    return nullptr;
}

inline QString currentNode(UxNavigationWidget* nav)
{
    return nav->getSelectedTreeNodeId().mid(TarsilonUiContribution::NavigationNodeKeyPrefix.size());
}

// The stable ids of the resource-centre navigation's nodes, top to bottom.
inline QStringList navigationNodeIds(UxNavigationWidget* nav)
{
    QStringList ids;
    QTreeView* tree = nav ? nav->findChild<QTreeView*>() : nullptr;
    if (!tree || !tree->model())
        return ids;
    for (int row = 0; row < tree->model()->rowCount(); ++row)
        ids << tree->model()->index(row, 0).data(Qt::UserRole + 1).toString().mid(
            TarsilonUiContribution::NavigationNodeKeyPrefix.size());
    return ids;
}

inline int activate(const QString& nodeId)
{
    const QVariant reply = ZornaEventManager::sendSyncEvent(
        ZornaEventType::ActivateResourceCenterNavigationNode,
        QVariant::fromValue(TarsilonUiContribution::ResourceCenterNavigationNodeActivationRequest{nodeId}));
    return reply.value<TarsilonUiContribution::OperationResult>().status;
}

} // namespace modulehost
