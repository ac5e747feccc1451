#pragma once

#include <QProcessEnvironment>

// How a runner copy tells the process that started it that its program came up. The launcher makes a socket
// pair and hands one end to the copy (an inherited descriptor named in the environment); the copy writes
// one byte once its window is shown. Without that byte the end of file says that the copy ended
// first, e.g. because its program could not load a library.

// The launcher's side. Owns both ends; not copyable. GUI thread, before any window exists.
class RunnerReadyChannel
{
public:
    enum class Outcome { Ready, Ended, TimedOut };

    RunnerReadyChannel();
    ~RunnerReadyChannel();
    RunnerReadyChannel(const RunnerReadyChannel&) = delete;
    RunnerReadyChannel& operator=(const RunnerReadyChannel&) = delete;

    // False when the sockets could not be made.
    bool isValid() const;
    // `base` plus the variable that names the write end, which is made inheritable until closeWriteEnd().
    QProcessEnvironment environmentForCopy(QProcessEnvironment base) const;
    // Closes this process's write end: called right after the start, whether or not it succeeded.
    void closeWriteEnd();
    // Waits up to `timeoutMs` (poll, no event loop): Ready when the byte came, Ended when every write end
    // closed without it, TimedOut otherwise.
    Outcome await(int timeoutMs);

private:
    int m_read = -1;
    int m_write = -1;
};

// The copy's side. Takes the descriptor from the environment once, at the start of the process, and removes
// the variable so that no child sees it; -1 when there is none or it names no socket. The descriptor is
// closed on exec.
int takeRunnerReadyDescriptor();
// Writes the byte and closes the descriptor; nothing for -1. `fd` becomes -1.
void announceRunnerReady(int& fd);

// The runner copy's hold of its folder. The launcher makes the folder held (a shared flock, taken before the
// folder has its name) and hands that descriptor to the copy in the same way, so that the folder stays held
// from its making until the copy has ended, whatever a sweep in another pid namespace can see of the copy's
// process. The copy's cleanup waits for that lock.
// The launcher's side: `base` plus the variable that names `lock`, which is made inheritable until
// keepRunnerHold(lock) (right after the start, whether or not it succeeded).
QProcessEnvironment environmentWithRunnerHold(QProcessEnvironment base, int lock);
void keepRunnerHold(int lock);
// The copy's side, at the start of the process: takes the descriptor from the environment once and removes
// the variable, so that no child sees it; keeps it, closed on exec, for the whole life of the process.
// Nothing when there is none.
void takeRunnerHold();
