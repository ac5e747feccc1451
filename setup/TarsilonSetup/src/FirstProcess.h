#pragma once

#include <optional>

#include <sys/types.h>

// A program that is the first process of its pid namespace (a container's entry point, pid 1) is the
// namespace's reaper: every orphan in it is handed to it, and once it ends the kernel ends every other
// process of the namespace at once. Such a program must not end before what it started has.

// True when this process is its pid namespace's first process.
bool isPidNamespaceFirstProcess();

// Waits, without an event loop, until this process has no child left, reaping every one that ends (its
// own and the orphans handed to it). Each stop signal received (StopSignals: TERM, INT, HUP, also those
// received before the call) is handed on: to `main` while it runs, to every other process of the
// namespace otherwise. Returns the end of `main` as an exit code (its exit status, 128 + n after death
// by signal n); nothing when `main` is 0 or was not seen ending.
std::optional<int> reapUntilAlone(pid_t main);
