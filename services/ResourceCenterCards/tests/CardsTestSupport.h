#pragma once

#include <UxWidgets/UxApplication.h>

// Initialises the widget library once per test program.
inline void ensureUx()
{
    if (!UxApplication::isInitialized())
        UxApplication::init();
}
