#include "SliceTool.h"

#include "SectionPlaneStateController.h"

SliceTool::SliceTool() = default;

SliceTool::~SliceTool()
{
    releaseParts();
}

ZornaModuleMetadata SliceTool::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("SliceTool"), 1};
}

bool SliceTool::preInitialize(const QMap<QString, QVariant>&)
{
    return true;
}

bool SliceTool::initialize()
{
    if (m_stateController)
        return true;
    auto* controller = new SectionPlaneStateController(this);
    if (!controller->registerRoutes()) {
        delete controller;
        return false;
    }
    m_stateController = controller;
    return true;
}

bool SliceTool::postInitialize()
{
    if (!m_stateController)
        return false;
    m_stateController->queryActiveDataContextId();
    return true;
}

bool SliceTool::preStop()
{
    releaseParts();
    return true;
}

bool SliceTool::stop()
{
    releaseParts();
    return true;
}

// A pending candidate suspension keeps the scene as the data adapter left it.
void SliceTool::releaseParts()
{
    if (!m_stateController)
        return;
    if (!m_stateController->isCandidateSuspensionPending())
        m_stateController->deactivate();
    delete m_stateController.data();
    m_stateController.clear();
}
