/*
 * Lifecycle shell of the data-routing module. It creates its DataAdapterController in
 * preInitialize or initialize, registers the controller's routes in initialize, asks the
 * controller's adapter to shut down in preStop, and deletes the controller in stop.
 */
#include "SourceRouter.h"

#include "DataAdapterController.h"

SourceRouter::SourceRouter() = default;

// A controller still alive goes with the module as its child.
SourceRouter::~SourceRouter() = default;

ZornaModuleMetadata SourceRouter::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("SourceRouter"), 0};
}

void SourceRouter::ensureController()
{
    // Guarded so that preInitialize and initialize together still create a single controller.
    if (!m_controller)
        m_controller = new DataAdapterController(this);
}

bool SourceRouter::preInitialize(const QMap<QString, QVariant>&)
{
    ensureController();
    return true;
}

bool SourceRouter::initialize()
{
    ensureController();
    m_controller->registerRoutes();
    return true;
}

bool SourceRouter::postInitialize()
{
    return true;
}

bool SourceRouter::preStop()
{
    // With no controller or no adapter there is nothing to shut down, so preStop succeeds.
    if (m_controller && m_controller->adapter())
        return m_controller->adapter()->shutdown();
    return true;
}

// The controller's routes end with it.
bool SourceRouter::stop()
{
    // A null QPointer deletes nothing; clearing it afterwards keeps preStop from reaching a
    // deleted controller.
    delete m_controller.data();
    m_controller.clear();
    return true;
}

#include "moc_SourceRouter.cpp"
