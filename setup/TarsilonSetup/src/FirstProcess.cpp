#include "FirstProcess.h"

#include <os/StopSignals.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

bool isPidNamespaceFirstProcess()
{
    return ::getpid() == 1;
}

std::optional<int> reapUntilAlone(pid_t main)
{
    using tarsilon::os::StopSignals;
    std::optional<int> mainEnd;
    int handedOn = 0;
    for (;;) {
        // `main` stays this process's child until it is reaped here: its pid names no other process.
        if (const int count = StopSignals::receivedCount(); count > handedOn) {
            handedOn = count;
            (void)::kill(main > 0 && !mainEnd ? main : -1, StopSignals::lastReceived());
        }
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            if (ended == main)
                mainEnd = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            continue;
        }
        if (ended < 0 && errno != EINTR)
            return mainEnd; // ECHILD: nothing is left
        // None ended yet: a slice, which a signal cuts short.
        timespec slice{0, StopSignals::kStopWaitSliceMs * 1000000L};
        (void)::nanosleep(&slice, nullptr);
    }
}
