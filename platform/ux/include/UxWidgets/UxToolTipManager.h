#pragma once

class QWidget;

// Themed tool tips.
class UxToolTipManager
{
public:
    // Mode 0: tool tips take the theme's colours and font and follow theme changes.
    static void install(int mode = 0);
    static bool isInstalled();
};
