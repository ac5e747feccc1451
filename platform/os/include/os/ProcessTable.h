#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace tarsilon::os {

// One process as /proc shows it.
struct ProcessEntry
{
    qint64 pid = 0;
    qint64 parentPid = 0;
    // The executable's file name; the kernel's command name when the executable cannot be read.
    QString name;
    // /proc/<pid>/exe; empty when it cannot be read (another user's process, a kernel thread). An
    // executable replaced on disk, shown as "... (deleted)", counts as the same program.
    QString executablePath;
    // Field 22 of /proc/<pid>/stat: the start in clock ticks since boot; 0 when unreadable.
    quint64 startTicks = 0;
    // False for a zombie (or a dead task): it has ended and only waits to be collected.
    bool running = false;
};

// The user ids of a process: the "Uid:" line of /proc/<pid>/status, readable for every account's process.
struct ProcessUids
{
    quint32 real = 0;
    quint32 effective = 0;
    quint32 saved = 0;
    quint32 filesystem = 0;
};

// The processes of this machine from /proc. Nothing is cached: every call reads /proc again, so calls
// from several threads need no locking. A process may end between two reads of one entry; such an entry
// may come back with an empty path or not at all.
class ProcessTable
{
public:
    // Every process, in ascending pid order.
    static QList<ProcessEntry> snapshot();
    // Walks /proc, calling `visit` for each process until it returns false.
    static void forEach(const std::function<bool(const ProcessEntry&)>& visit);
    // One process; false (and `entry` unchanged) when there is no such pid.
    static bool read(qint64 pid, ProcessEntry& entry);

    static QString executablePath(qint64 pid);
    // False (and `uids` unchanged) when the status cannot be read, e.g. the process has ended.
    static bool readUids(qint64 pid, ProcessUids& uids);
    static quint64 startTicks(qint64 pid);
    // The start as milliseconds since the epoch (boot time plus start ticks); -1 when unreadable.
    static qint64 startMsSinceEpoch(qint64 pid);
    static qint64 currentPid();

    // True while `pid` still runs the program of `verified`: same executable path and start ticks,
    // and not a zombie.
    static bool isSameProcess(const ProcessEntry& verified);

    enum class SignalResult {
        Sent,            // delivered to the verified process
        Gone,            // the process has ended (or is a zombie)
        IdentityChanged, // the pid now belongs to another program or another start
        Failed           // the system refused (errno in `error`)
    };
    // Sends `signal` only while the pid still is the verified process. With pidfd support the check and
    // the signal address the same process, so a pid reused in between is never hit.
    static SignalResult signalVerified(const ProcessEntry& verified, int signal, QString* error = nullptr);

    // Ends the verified processes: SIGTERM to each, up to `graceMs` for all of them to end, then SIGKILL
    // to those still there, and up to `killWaitMs` for those. Every signal goes only to a process that
    // still has its checked path and start time. Returns the processes still running at the end.
    static QList<ProcessEntry> endProcesses(const QList<ProcessEntry>& verified, int graceMs, int killWaitMs = 2000);
    // Waits up to `timeoutMs` until none of the processes runs any more; returns those that still do.
    static QList<ProcessEntry> waitForEnd(const QList<ProcessEntry>& processes, int timeoutMs);
};

} // namespace tarsilon::os
