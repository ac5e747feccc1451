#include "UpdaterLauncher.h"

#include "PatchAgentLog.h"

namespace mervik::updater {

UpdaterLauncher::UpdaterLauncher(const ProductInfo& productInfo, const QString& updaterPath, QObject* parent)
    : QObject(parent)
    , m_productInfo(productInfo)
    , m_updaterPath(updaterPath)
{
}

bool UpdaterLauncher::launch(const QString& packagePath, const QString& applicationFilePath)
{
    Q_UNUSED(packagePath)
    Q_UNUSED(applicationFilePath)
    qCWarning(lcPatchAgent) << "no updater program in this build; installation not started";
    return false;
}

} // namespace mervik::updater
