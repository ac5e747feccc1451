/*
 * Lifecycle of the section plane module. initialize builds the state controller, the UI
 * controller, the manipulation adapter and the right-tool contribution in that order, and each
 * failure deletes what was built before it. postInitialize queries the data context and registers
 * the adapter and the contribution. preStop and stop both call releaseParts, and a second call
 * finds every pointer null and does nothing.
 */
#include "SliceTool.h"

#include "SectionPlaneCanvasRightTool.h"
#include "SectionPlaneManipulationAdapter.h"
#include "SectionPlaneStateController.h"
#include "SectionPlaneUiController.h"

SliceTool::SliceTool() = default;

SliceTool::~SliceTool()
{
    releaseParts();
}

SectionPlaneStateController* SliceTool::stateController() const
{
    return m_stateController;
}

SectionPlaneUiController* SliceTool::uiController() const
{
    return m_uiController;
}

SectionPlaneManipulationAdapter* SliceTool::manipulationAdapter() const
{
    return m_manipulationAdapter;
}

SectionPlaneCanvasRightToolContribution* SliceTool::rightToolContribution() const
{
    return m_rightToolContribution.get();
}

ZornaModuleMetadata SliceTool::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("SliceTool"), 1};
}

bool SliceTool::preInitialize(const QMap<QString, QVariant>&)
{
    return true;
}

// A repeated call reports whether all four parts exist. A partial set without a state controller
// fails.
bool SliceTool::initialize()
{
    if (m_stateController)
        return m_uiController && m_manipulationAdapter && m_rightToolContribution;
    if (m_uiController || m_manipulationAdapter || m_rightToolContribution)
        return false;

    auto* state = new SectionPlaneStateController(this);
    if (!state->registerRoutes()) {
        delete state;
        return false;
    }
    m_stateController = state;

    auto* ui = new SectionPlaneUiController(m_stateController, this);
    if (!ui->initialize()) {
        delete ui;
        delete m_stateController.data();
        return false;
    }
    m_uiController = ui;

    auto* adapter = new SectionPlaneManipulationAdapter(m_stateController, 1, this);
    if (!adapter->initialize()) {
        adapter->shutdown();
        delete adapter;
        delete m_uiController.data();
        delete m_stateController.data();
        return false;
    }
    m_manipulationAdapter = adapter;

    // The contribution holds a raw pointer to the UI controller, so releaseParts resets it before
    // that controller is deleted.
    m_rightToolContribution = std::make_unique<SectionPlaneCanvasRightToolContribution>(
        m_uiController.data(), &SectionPlaneCanvasRightToolContribution::mainWindowBoundary);
    return true;
}

bool SliceTool::postInitialize()
{
    if (!m_stateController || !m_uiController || !m_uiController->toolButton() || !m_rightToolContribution
        || !m_manipulationAdapter)
        return false;
    m_stateController->queryActiveDataContextId();
    m_manipulationAdapter->tryRegister();
    m_rightToolContribution->registerContribution();
    return true;
}

bool SliceTool::preStop()
{
    // Only preStop unregisters the contribution; stop just releases what is left.
    if (m_rightToolContribution)
        m_rightToolContribution->unregisterContribution();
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
    // The order matters: the presentation is reset while the state still exists, the adapter is
    // shut down, and the plane is deactivated. Only then are the contribution and the objects it
    // refers to dropped.
    if (m_uiController)
        m_uiController->resetPresentation();
    if (m_manipulationAdapter)
        m_manipulationAdapter->shutdown();
    if (m_stateController && !m_stateController->isCandidateSuspensionPending())
        m_stateController->deactivate();
    m_rightToolContribution.reset();
    delete m_uiController.data();
    delete m_manipulationAdapter.data();
    delete m_stateController.data();
}

#include "moc_SliceTool.cpp"
