/*
 * Helpers shared by the canvas overlays: a button height read once during static initialization, a
 * common acrylic look, and an offset writer that goes through the window controller's overlay
 * anchors.
 */
#include "OverlayStyle.h"

#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaLayoutWindowController.h>

namespace {
const int s_overlayButtonHeight = getUxButtonMetrics(UxButtonDensityCompact).height;
} // namespace

int overlayButtonHeight()
{
    return s_overlayButtonHeight;
}

void applyOverlayAcrylicStyle(UxAcrylicContainer* container)
{
    if (!container)
        return;
    UxAcrylicConfig config = container->getConfig();
    config.highlightOpacity = 1.0 / 3.0;
    config.highlightWidth = 2.0;
    config.backdropSaturation = 2.0;
    container->setConfig(config);
    container->setHighlightVisible(true);
}

bool setOverlayOffsetY(ZornaLayoutWindowController* controller, QWidget* widget, int offsetY)
{
    if (!controller || !widget)
        return false;
    ZornaLayoutAnchor anchor;
    if (!controller->getOverlayAnchor(widget, anchor))
        return false;
    // Only a changed offset is written back, so a repeat call with the same value leaves the
    // anchor untouched; the result is true either way.
    if (anchor.offsetY != offsetY) {
        anchor.offsetY = offsetY;
        controller->setOverlayAnchor(widget, anchor);
    }
    return true;
}
