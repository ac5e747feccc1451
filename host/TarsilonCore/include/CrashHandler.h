#pragma once

#include <QStringList>

#include <csignal>

// One crash dump per process when it dies of SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT or an exception
// that reaches std::terminate. Dumps are written, with async-signal-safe calls only, as
// Tarsilon_<yyyyMMdd>_<HHmmss>_pid<pid>_<reason>.dmp (mode 0600) into the per-user crash folder,
// else into a private folder under the temp folder (made only when the per-user one cannot take it). The process then ends with 128 + the signal
// number (1 after std::terminate).

struct CrashContext
{
    int signalNumber = 0;
    const siginfo_t* info = nullptr;
    const void* ucontext = nullptr;
};

// Prepares the folders and installs the handlers (on an alternate signal stack for the calling thread).
void installCrashHandler();

// Asked first on the faulting thread, inside the signal handler: it ends the process itself when another
// cause explains the fault (no dump is then written, and no later session reports a crash), else it
// returns. Null: none.
using CrashExplanation = void (*)(int signalNumber, const void* ucontext);
void setCrashExplanation(CrashExplanation explanation);

// Writes at most one dump per process: the primary folder first, the fallback when that fails. A
// thread that crashes while another one is writing waits for it (bounded) and writes nothing.
void writeCrashDumpOnce(const CrashContext* context, const char* reason);

// Writes one dump into `folder`; true when it was written completely.
bool writeCrashDump(const char* folder, const CrashContext* context, const char* reason);

// Logs one warning per dump written since the last call (by any earlier session), newest first,
// naming the dump, and remembers them as reported. Call once the application log is installed.
// Returns the dumps' paths.
QStringList logPreviousSessionCrash();
