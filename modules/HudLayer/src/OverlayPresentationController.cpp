/*
 * Keeps a list of overlay widgets with their offsets and asks the layout window controller to
 * suppress or restore them as one group. toggleSuppressed switches all of them or none, closes an
 * open popup when hiding, and announces the resulting state. The class also owns the focus-region
 * controller built by setupFocusRegions, which is deleted when it is rebuilt and when this object
 * is destroyed.
 */
#include "OverlayPresentationController.h"

#include "CommandBarOverlay.h"
#include "FileNameOverlay.h"
#include "NavigationGuideOverlay.h"
#include "TarsilonFocusRegionController.h"
#include "ToolBarOverlay.h"

#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutWindowController.h>

#include <QApplication>

OverlayPresentationController::OverlayPresentationController(QObject* parent)
    : QObject(parent)
{
}

OverlayPresentationController::~OverlayPresentationController()
{
    // m_focusRegions is a QPointer, so this is a no-op once the controller is gone.
    delete m_focusRegions.data();
}

void OverlayPresentationController::setWindowController(ZornaLayoutWindowController* controller)
{
    m_windowController = controller;
}

void OverlayPresentationController::registerOverlay(QWidget* widget, const QPoint& offset)
{
    if (!widget)
        return;
    // Registering a widget again only updates its offset.
    for (PresentedOverlay& overlay : m_overlays)
        if (overlay.widget == widget) {
            overlay.offset = offset;
            return;
        }
    m_overlays.append({widget, offset});
    // An overlay added while suppressed is hidden right away without animation, so it matches the
    // others.
    if (m_windowController && m_suppressed)
        m_windowController->setOverlayPresentationSuppressed(widget, true, offset, TransitionMs, false);
}

// All-or-nothing. If one overlay fails, those already switched go back to m_suppressed without
// animation. The result is false without a window controller, on failure, or when no live overlay
// exists.
bool OverlayPresentationController::applySuppressed(bool suppressed, bool animated)
{
    if (!m_windowController)
        return false;
    QList<PresentedOverlay> switched;
    for (const PresentedOverlay& overlay : m_overlays) {
        if (!overlay.widget)
            continue;
        if (!m_windowController->setOverlayPresentationSuppressed(overlay.widget, suppressed, overlay.offset,
                                                                  TransitionMs, animated)) {
            for (const PresentedOverlay& done : switched)
                if (done.widget)
                    m_windowController->setOverlayPresentationSuppressed(done.widget, m_suppressed, done.offset,
                                                                         TransitionMs, false);
            return false;
        }
        switched.append(overlay);
    }
    return !switched.isEmpty();
}

void OverlayPresentationController::toggleSuppressed()
{
    const bool target = !m_suppressed;
    // The state flips only when the switch succeeded. The event is sent in every case, carrying
    // the state that now holds.
    if (applySuppressed(target, true)) {
        m_suppressed = target;
        if (m_suppressed)
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
    }
    ZornaEventManager::sendEvent(ZornaEventType::OverlayPresentationSuppressedChanged, m_suppressed);
}

void OverlayPresentationController::setupFocusRegions(QWidget* canvas, FileNameOverlay* fileName,
                                                      NavigationGuideOverlay* guide, ToolBarOverlay* toolBar,
                                                      CommandBarOverlay* commandBar)
{
    // The old controller is deleted first; with a null canvas no new one is built.
    delete m_focusRegions.data();
    m_focusRegions = nullptr;
    if (!canvas)
        return;
    QPointer<FileNameOverlay> chip(fileName);
    // The file-name region offers its button only while the overlay exists and the button is
    // visible and enabled. The other three regions are built by keyboardRegion.
    TarsilonFocusRegionController::Registration fileNameRegion{
        QStringLiteral("file-name"), fileName, [chip](bool) -> QWidget* {
            FileNameOverlayButton* button = chip ? chip->button() : nullptr;
            return button && button->isVisible() && button->isEnabled() ? button : nullptr;
        }};
    m_focusRegions = new TarsilonFocusRegionController(
        canvas, {fileNameRegion, keyboardRegion(QStringLiteral("navigation-guide"), guide),
                 keyboardRegion(QStringLiteral("tools"), toolBar), keyboardRegion(QStringLiteral("commands"), commandBar)});
}

#include "moc_OverlayPresentationController.cpp"
