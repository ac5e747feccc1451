#pragma once

class QWidget;
class UxAcrylicContainer;
class ZornaLayoutWindowController;

// The height of the overlay buttons (density 1), computed once when the library loads.
int overlayButtonHeight();

// The panel look shared by the canvas overlay containers: the three consecutive material parameters from
// the highlight opacity on become 1/3, 2.0 and 2.0, and the highlight rim is turned on. Does nothing for a
// null container.
void applyOverlayAcrylicStyle(UxAcrylicContainer* container);

// Writes `offsetY` into the overlay anchor of `widget` when it differs; false without a controller or anchor.
bool setOverlayOffsetY(ZornaLayoutWindowController* controller, QWidget* widget, int offsetY);
