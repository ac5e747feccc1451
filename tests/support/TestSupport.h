#pragma once

#include <QString>
#include <functional>

namespace tarsilon::test {

// The fresh folder that HOME, the XDG folders and TARSILON_MACHINE_ROOT point into for this run.
QString tempRoot();

// build/artifacts/<name>: screenshots and other files a test leaves for people to look at.
QString artifactPath(const QString& name);

// Runs the Qt event loop until pred() holds or timeoutMs passes; returns pred(). The default bound is
// generous: a starved machine (a parallel suite beside a build) only makes the wait longer.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 30000);

// Runs the Qt event loop for ms milliseconds.
void spin(int ms);

// A display name (":N") on which no X server listens on this machine.
QString displayWithoutServer();

} // namespace tarsilon::test
