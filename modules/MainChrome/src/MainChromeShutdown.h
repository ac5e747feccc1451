#pragma once

// Set once the host asked for an orderly shutdown (a maintenance shutdown); never cleared. While it is set
// the main window closes without asking.
namespace MainChromeShutdown {
bool isShutdownRequested();
void setShutdownRequested();
} // namespace MainChromeShutdown
