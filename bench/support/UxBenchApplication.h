#pragma once

#include <UxWidgets/UxApplication.h>

#include <QApplication>

namespace tarsilon::bench {

// The widget application a benchmark of Ux widgets runs in, made once: on the offscreen platform unless
// QT_QPA_PLATFORM names another, with the Ux library initialised. `name` lives as long as the program.
inline void ensureUxApplication(char* name)
{
    static int argc = 1;
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    if (!UxApplication::isInitialized())
        UxApplication::init();
}

} // namespace tarsilon::bench
