#include "OverlayStyle.h"

#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxPushButton.h>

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
