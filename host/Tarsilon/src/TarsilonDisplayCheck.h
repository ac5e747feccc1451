#pragma once

// Whether the GUI can start. Qt aborts when its X11 platform finds no display; the host asks first
// and ends with one clear line instead.
namespace TarsilonDisplayCheck {

// The line the host prints, without its line feed.
extern const char* const kNoDisplayMessage;

// False when Qt would use its X11 platform (no -platform argument, QT_QPA_PLATFORM unset or "xcb")
// and DISPLAY is unset, empty or names a server that does not answer. Any other platform is left
// to Qt.
bool displayAvailable(int argc, char* argv[]);

} // namespace TarsilonDisplayCheck
