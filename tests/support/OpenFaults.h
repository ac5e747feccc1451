#pragma once

#include <functional>
#include <string>

namespace tarsilon::test {

// Fault injection for a file's opens in this process: the next `times` opens (open, open64, openat,
// openat64) of a path ending in `suffix` fail with `error`, whichever library makes them. OpenFaults.cpp
// defines those functions in front of the C library's; compile it into the test program itself (a
// definition in the executable is the one every loaded library's call reaches). Any thread. With
// delayMs, each failing open first waits that long (a slow, failing disk).
void failOpens(const std::string& suffix, int error, int times, int delayMs = 0);
// The opens failed since the last failOpens.
int failedOpens();
// The opens of a path ending in the suffix since the last failOpens, failed or not: with times 0 the
// file is only watched.
int watchedOpens();

// Runs `action` with the path as given, on the opening thread, before the next open (open, open64, openat,
// openat64) of a path ending in `suffix` goes on: the caller is held at that moment while the action changes
// what the open meets. Once; an empty suffix disarms. Independent of failOpens.
void beforeOpen(const std::string& suffix, std::function<void(const char* path)> action);

} // namespace tarsilon::test
