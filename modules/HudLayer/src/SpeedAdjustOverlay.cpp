/*
 * A label-only readout panel and a controller that fills it from the view-control settings.
 * showReadout formats the text for a kind, sizes and shows the panel, then restarts a single-shot
 * timer whose timeout calls hideReadout. While a window controller is set, showing and hiding go
 * through it; otherwise the panel is shown, raised and hidden directly.
 */
#include "SpeedAdjustOverlay.h"

#include <UxWidgets/UxLabel.h>
#include <ViewControlSettingsManager.h>
#include <ZornaLayoutWindowController.h>

#include <QHBoxLayout>

SpeedAdjustOverlay::SpeedAdjustOverlay()
{
    setContentsMargins(0, 0, 0, 0);
    setHighlightVisible(false);
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(24, 8, 24, 8);
    layout->setSpacing(0);
    m_label = new UxLabel(content);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    setContentWidget(content);
    hide();
}

SpeedAdjustController::SpeedAdjustController(SpeedAdjustOverlay* overlay, QObject* parent)
    : QObject(parent)
    , m_overlay(overlay)
{
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &SpeedAdjustController::hideReadout);
}

void SpeedAdjustController::setWindowController(ZornaLayoutWindowController* controller)
{
    m_windowController = controller;
}

QString SpeedAdjustController::readoutText(int kind)
{
    const ViewControlSettingsManager* settings = ViewControlSettingsManager::instance();
    // Zoom sensitivity is printed with no decimals and absolute speed with one, so a value of 3.0
    // reads "3" and "3.0"; the adaptive percent is passed to arg unformatted.
    if (kind == ZoomSensitivityKind)
        return tr("Zoom sensitivity %1").arg(double(settings->getOrbitZoomSensitivity()), 0, 'f', 0);
    if (kind != MovementSpeedKind)
        return {};
    if (settings->getKeyboardNavigationDefaultSpeedMode() == ViewControlSettingsManager::Absolute)
        return tr("Keyboard fine movement speed (actual) %1 m/s")
            .arg(double(settings->getKeyboardNavigationDefaultSpeedAbsolute()), 0, 'f', 1);
    return tr("Keyboard fine movement speed (adaptive) %1").arg(settings->getKeyboardNavigationDefaultSpeedPercent());
}

void SpeedAdjustController::showReadout(int kind)
{
    const QString text = readoutText(kind);
    if (text.isEmpty() || !m_overlay)
        return;
    m_overlay->label()->setText(text);
    // Resizes to the new text before showing, so a longer value is not clipped.
    m_overlay->adjustSize();
    m_overlay->show();
    if (m_windowController) {
        m_windowController->setWidgetVisible(m_overlay, true);
        m_windowController->raiseOverlay(m_overlay);
    } else {
        m_overlay->raise();
    }
    // Restarting on every call keeps the readout up until 2 s after the last change, not the
    // first.
    m_hideTimer.start(VisibleMs);
}

void SpeedAdjustController::hideReadout()
{
    if (!m_overlay)
        return;
    if (m_windowController)
        m_windowController->setWidgetVisible(m_overlay, false);
    else
        m_overlay->hide();
}

#include "moc_SpeedAdjustOverlay.cpp"
