#pragma once

#include <QString>
#include <functional>
#include <string>

namespace tarsilon::test {

// The fresh folder that HOME, the XDG folders and TARSILON_MACHINE_ROOT point into for this run.
QString tempRoot();

// build/artifacts/<name>: screenshots and other files a test leaves for people to look at. The names a
// failed test asked for are copied as it ends into a folder of that attempt (keepArtifactsOfFailedTests).
QString artifactPath(const QString& name);

// From now on, whatever a failed test named through artifactPath is also kept, as it was at the test's end,
// in build/artifacts/failed/<Suite.Case>-<time>-<pid>/, which no later attempt writes.
void keepArtifactsOfFailedTests();

// Runs the Qt event loop until pred() holds or timeoutMs passes; returns pred(). The default bound is
// generous: a starved machine (a parallel suite beside a build) only makes the wait longer.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 30000);

// Runs the Qt event loop for ms milliseconds.
void spin(int ms);

// A display name (":N") on which no X server listens on this machine.
QString displayWithoutServer();

// True under CI=true, where the machine is set up with every tool the tests use (scripts/bootstrap.sh).
bool strictRun();

} // namespace tarsilon::test

// Skips the running test for want of `why` (a std::string), or fails it in a strict run, where nothing
// may be missing.
#define TARSILON_SKIP_OR_FAIL(why)                                                                         \
    do {                                                                                                  \
        const std::string whyNot_ = (why);                                                                \
        if (::tarsilon::test::strictRun())                                                                \
            FAIL() << whyNot_;                                                                            \
        GTEST_SKIP() << whyNot_;                                                                          \
    } while (0)
