#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tarsilon::os {

// Whether Qt's GUI can start, asked before the application object exists: Qt aborts the process when
// none of its platform plug-ins can open a display. The platforms are chosen as Qt chooses them (the
// -platform argument, else QT_QPA_PLATFORM, else X11, with Wayland first in a Wayland session outside
// GNOME; a ";"-separated list is tried in order). X11 needs a DISPLAY whose server answers; Wayland
// needs a Wayland platform plug-in and a compositor that answers on WAYLAND_DISPLAY; any other platform
// is left to Qt. Any thread.
class DisplayCheck
{
public:
    struct Result
    {
        bool available = true;
        QString display;         // DISPLAY as set (empty when unset), control characters shown as "?"
        bool waylandSet = false; // WAYLAND_DISPLAY was set, but Qt could not use Wayland
        // The check's connection to an X server that answered, open while a copy of the result holds it:
        // a server with no other client (xinit, a kiosk, xvfb-run) resets when it leaves, and the
        // application connecting at that moment fails. Released once the application object exists.
        std::shared_ptr<void> heldConnection;
    };

    static Result check(int argc, char* argv[]);
};

// Held while the application object is made. A display that goes after DisplayCheck::check answered makes
// Qt's platform fail to connect, and Qt then ends the process with qFatal (SIGABRT). With the guard, such a
// fatal message is answered as the check's own failure: when the display cannot be reached (checked again
// there), `noDisplay` runs with that check's result (it says so in the program's words and releases what
// the start made) and the process ends with its return value, without Qt's messages and without static
// destruction. Any other fatal message goes to Qt's handling. Qt's other messages of that time are passed
// on when the guard goes. One guard at a time; the main thread.
class PlatformStartGuard
{
public:
    PlatformStartGuard(int argc, char* argv[], std::function<int(const DisplayCheck::Result&)> noDisplay);
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

} // namespace tarsilon::os
