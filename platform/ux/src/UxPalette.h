#pragma once

#include <QPalette>

namespace ux {

// The application palette for the current theme mode.
QPalette themePalette();
// Applies the theme palette and font to the application (and the tool tip palette).
void applyApplicationTheme();

} // namespace ux
