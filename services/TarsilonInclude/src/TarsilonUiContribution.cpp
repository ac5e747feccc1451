/*
 * Shared rules for UI contributions. They validate stable ids and decide which navigation provider
 * may register which node, and as which kind. They also tell whether the caller runs on the
 * application's thread and register the contribution records as meta types under
 * namespace-qualified names.
 */
#include "TarsilonUiContribution.h"

#include <QCoreApplication>
#include <QThread>

namespace TarsilonUiContribution {

bool isValidStableId(const QString& stableId)
{
    // The empty case returns early; otherwise the id must equal its trimmed form, e.g. " Home" or
    // "Home " fail while "My Home" passes.
    if (stableId.isEmpty())
        return false;
    const QString trimmed = stableId.trimmed();
    return !trimmed.isEmpty() && trimmed == stableId;
}

bool providerAccepts(int provider, const QString& stableId, bool defaultNode)
{
    // The settings node is refused to every provider.
    if (stableId == SettingsNodeId)
        return false;
    // Unknown provider values fall to default and are refused.
    switch (provider) {
    case Generic:
        // Generic takes any id outside the reserved home, cloud and downloads nodes, and never as
        // the default node.
        return stableId != HomeNodeId && stableId != VespiraNodeId && stableId != DownloadsNodeId && !defaultNode;
    case Home:
        // Home may register only the home node, and only as the default node.
        return stableId == HomeNodeId && defaultNode;
    case Cloud:
        // Cloud may register the cloud or downloads node, never as default.
        return (stableId == VespiraNodeId || stableId == DownloadsNodeId) && !defaultNode;
    default:
        return false;
    }
}

bool onApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without a QCoreApplication instance the answer is false.
    return app && app->thread() == QThread::currentThread();
}

void registerMetaTypes()
{
    qRegisterMetaType<OperationResult>("TarsilonUiContribution::OperationResult");
    qRegisterMetaType<ResourceCenterNavigationNodeProvider>("TarsilonUiContribution::ResourceCenterNavigationNodeProvider");
    qRegisterMetaType<ResourceCenterNavigationActivationReason>(
        "TarsilonUiContribution::ResourceCenterNavigationActivationReason");
    qRegisterMetaType<ResourceCenterNavigationActivationContext>(
        "TarsilonUiContribution::ResourceCenterNavigationActivationContext");
    qRegisterMetaType<ResourceCenterNavigationNodeRegistration>(
        "TarsilonUiContribution::ResourceCenterNavigationNodeRegistration");
    qRegisterMetaType<ResourceCenterNavigationNodeUpdate>("TarsilonUiContribution::ResourceCenterNavigationNodeUpdate");
    qRegisterMetaType<ResourceCenterNavigationNodeActivationRequest>(
        "TarsilonUiContribution::ResourceCenterNavigationNodeActivationRequest");
    qRegisterMetaType<ResourceCenterNavigationNodeBadgeUpdate>(
        "TarsilonUiContribution::ResourceCenterNavigationNodeBadgeUpdate");
    qRegisterMetaType<ResourceCenterNavigationNodeActivityUpdate>(
        "TarsilonUiContribution::ResourceCenterNavigationNodeActivityUpdate");
    qRegisterMetaType<ResourceCenterHeaderRegistration>("TarsilonUiContribution::ResourceCenterHeaderRegistration");
    qRegisterMetaType<ResourceCenterHeaderUpdate>("TarsilonUiContribution::ResourceCenterHeaderUpdate");
    qRegisterMetaType<CanvasBottomZone>("TarsilonUiContribution::CanvasBottomZone");
    qRegisterMetaType<CanvasBottomItemRegistration>("TarsilonUiContribution::CanvasBottomItemRegistration");
    qRegisterMetaType<CanvasBottomItemUpdate>("TarsilonUiContribution::CanvasBottomItemUpdate");
    qRegisterMetaType<TitleBarRightItemRegistration>("TarsilonUiContribution::TitleBarRightItemRegistration");
    qRegisterMetaType<TitleBarRightItemUpdate>("TarsilonUiContribution::TitleBarRightItemUpdate");
    qRegisterMetaType<CanvasRightToolRegistration>("TarsilonUiContribution::CanvasRightToolRegistration");
    qRegisterMetaType<CanvasRightToolUpdate>("TarsilonUiContribution::CanvasRightToolUpdate");
    qRegisterMetaType<CanvasRightToolResult>("TarsilonUiContribution::CanvasRightToolResult");
}

} // namespace TarsilonUiContribution
