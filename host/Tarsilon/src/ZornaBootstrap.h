#pragma once

// The host's whole run: prepares Qt, the crash handler and the log, reads the command line, shows
// the splash, starts the modules, reveals the main window, runs the event loop and stops what it
// started. Returns the event loop's result, or -1 after a start-up failure.
class ZornaBootstrap
{
public:
    static int run(int argc, char* argv[]);
};

// Gives the process the identity the desktop uses to group its windows with the menu entry.
void applyProcessAppUserModelId();
