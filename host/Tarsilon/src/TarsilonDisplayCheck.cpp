#include "TarsilonDisplayCheck.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace TarsilonDisplayCheck {

const char* const kNoDisplayMessage = "no display: set DISPLAY, or use scripts/run.sh";

namespace {

// The platform plug-in Qt will load: the -platform argument, else QT_QPA_PLATFORM, else X11.
std::string platformName(int argc, char* argv[])
{
    std::string name;
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) && i + 1 < argc)
            name = argv[i + 1];
    }
    if (name.empty()) {
        const char* env = std::getenv("QT_QPA_PLATFORM");
        name = env ? env : "";
    }
    name = name.substr(0, name.find(':'));
    return name.empty() ? std::string("xcb") : name;
}

// Connects to the X server once through the library Qt's X11 platform uses anyway. When the library
// cannot be loaded the decision is left to Qt.
bool xServerAnswers(const char* display)
{
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return true;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool answers = true;
    if (connect && hasError && disconnect) {
        void* connection = connect(display, nullptr);
        answers = connection && hasError(connection) == 0;
        if (connection)
            disconnect(connection);
    }
    ::dlclose(xcb);
    return answers;
}

} // namespace

bool displayAvailable(int argc, char* argv[])
{
    if (platformName(argc, argv) != "xcb")
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    return xServerAnswers(display);
}

} // namespace TarsilonDisplayCheck
