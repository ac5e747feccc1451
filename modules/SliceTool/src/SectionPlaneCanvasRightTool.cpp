/*
 * Registers the section plane's button with the canvas tool bar by sending a synchronous register
 * event, then asks the view to attach its flyouts to the widget the host returns, inside a
 * boundary widget from the provider. Unregistering sends the matching event only after a
 * successful registration, and then always asks the view to detach its flyouts. Every failure is
 * logged as a warning and leaves the contribution unregistered. m_registered is the only state,
 * and registerContribution does nothing while it is set. mainWindowBoundary is a ready provider
 * that returns the main window's host widget.
 */
#include "SectionPlaneCanvasRightTool.h"

#include <TarsilonLayoutIds.h>
#include <TarsilonUiContribution.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>

#include <QDebug>
#include <QWidget>

using namespace TarsilonUiContribution;

const QString SectionPlaneCanvasRightToolContribution::StableId = QStringLiteral("SectionPlane.ElevationClipping");

SectionPlaneCanvasRightToolContribution::SectionPlaneCanvasRightToolContribution(ISectionPlaneCanvasRightToolView* view,
                                                                                 BoundaryProvider boundaryProvider)
    : m_view(view)
    , m_boundaryProvider(std::move(boundaryProvider))
{
    registerMetaTypes();
}

SectionPlaneCanvasRightToolContribution::~SectionPlaneCanvasRightToolContribution() = default;

QWidget* SectionPlaneCanvasRightToolContribution::mainWindowBoundary()
{
    ZornaLayoutWindowController* controller =
        ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
    return controller ? controller->getHostWidget() : nullptr;
}

void SectionPlaneCanvasRightToolContribution::registerContribution()
{
    // Does nothing while registered, so repeated calls send no second registration, and nothing
    // without a view.
    if (m_registered || !m_view)
        return;
    QWidget* button = m_view->toolButton();
    QWidget* boundary = m_boundaryProvider ? m_boundaryProvider() : nullptr;
    // Needs both the button and a boundary; without either, nothing is sent to the host and the
    // flag stays false.
    if (!button || !boundary) {
        qWarning().noquote() << "[SliceTool] Canvas Right Tool unavailable: button or window boundary is missing.";
        return;
    }
    // The host answers synchronously with a status and the placed widget, which becomes the
    // flyouts' anchor.
    const auto result = ZornaEventManager::sendSyncEventValue<CanvasRightToolResult>(
        ZornaEventType::RegisterCanvasRightTool, CanvasRightToolRegistration{StableId, Order, button});
    // Only a Registered status with a widget counts. The flag is set before attaching so that
    // unregisterContribution below sends the matching unregister event.
    if (result.status == Registered && result.widget) {
        m_registered = true;
        if (!m_view->attachFlyout(result.widget, boundary)) {
            qWarning().noquote()
                << "[SliceTool] Canvas Right Tool Flyout attachment failed; core capability remains active.";
            // Rolls back the host registration when the flyouts cannot be attached, leaving the
            // contribution unregistered.
            unregisterContribution();
        }
        return;
    }
    // Any other status, or Registered without a widget, is logged with its number, and nothing is
    // kept.
    qWarning().noquote() << "[SliceTool] Canvas Right Tool registration failed; core capability remains active. status="
                                + QString::number(result.status);
}

void SectionPlaneCanvasRightToolContribution::unregisterContribution()
{
    if (m_registered) {
        const auto result =
            ZornaEventManager::sendSyncEventValue<OperationResult>(ZornaEventType::UnregisterCanvasRightTool, StableId);
        // The flag is cleared even when the host does not confirm, so a later registerContribution
        // call sends a new registration.
        if (result.status != Unregistered)
            qWarning().noquote() << "[SliceTool] Canvas Right Tool unregistration did not reach the host. status="
                                        + QString::number(result.status);
        m_registered = false;
    }
    if (m_view)
        m_view->detachFlyout();
}
