#pragma once

#include <QString>

#include <functional>

class QObject;

namespace tarsilon::os {

// Opens a local folder or file with the desktop's handler: `xdg-open`, found on PATH, run as a program with
// the path's file URL (its bytes, FileNames::fileUrl) as its one argument (never through a shell), watched
// until it ends. Unlike a launcher that only starts the opener, this sees the opener's exit status, so "no
// program opens folders here" (xdg-open's exit 3) reaches the caller as a failure.
class DesktopOpener
{
public:
    struct Result
    {
        bool opened = false;
        QString reason; // why it failed, for logs (English); empty when opened
    };
    using Callback = std::function<void(const Result&)>;

    // How long the opener may run before it counts as opened: some handlers keep xdg-open waiting while
    // their window is open. It then runs on by itself and its end is no longer reported.
    static constexpr int kSettleMs = 10000;

    // Returns at once; call from a thread with an event loop (the GUI thread). `done` runs once, later, on
    // that thread: opened when the opener ends with 0 (or runs past kSettleMs); otherwise not opened with the
    // reason (not found on PATH, failed to start, crashed, or its exit status). It does not run when
    // `context` has been destroyed by then; a null `context` or empty `done` only opens.
    static void openLocalPath(const QString& path, QObject* context, Callback done);
};

} // namespace tarsilon::os
