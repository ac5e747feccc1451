#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

enum class BackendRunState : int { NotStarted = 0, StartFailed = 1, Started = 2, Finished = 3 };

// Starts the setup backend (or the installed uninstaller) with an argument list, never through a shell,
// and waits for it on its own thread. An uninstaller may hand its work to a child "_unins.tmp" and end
// first: in uninstall mode that worker is found (parent = the launcher, or, once the launcher has ended,
// this process as the children's subreaper with the launcher's process group; name and executable
// "_unins.tmp"; started between the launcher and the search) and waited for too. A run whose processes
// cannot be told apart stays Started with exit code -1.
//
// Exit statuses are 8 bits here: 194 and 199, what exit(3010) and exit(1223) leave, read as 3010 and
// 1223. The start is direct, with this process's rights: when the elevation target needs root and this
// process is not root, the run ends StartFailed with 1223 and nothing starts.
//
// configure() and start() on the owner's thread; the getters from any thread (one mutex guards every
// member; it is never held while waiting). Read results after finished().
class BackendRunner : public QThread
{
public:
    explicit BackendRunner(QObject* parent = nullptr);
    ~BackendRunner() override;

    // Stores the run and resets its results.
    void configure(const QString& executable, const QStringList& arguments, const QString& workingDirectory,
                   bool uninstallMode);
    // The folder the run changes (install folder or recorded installation); empty: not checked.
    void setElevationTarget(const QString& path);
    // The folder the backend runs and reads its files from: the backend is started holding it (a shared
    // flock that it, and what it starts, inherit), so that a cleanup waits for the backend's end, whenever
    // this process ends. Empty: none.
    void setHeldFolder(const QString& path);
    // A lock the caller holds (an open folder with its flock) that the backend is started holding too: the
    // runner keeps its own copy of `lockFd` (the same open folder, so the same lock), hands it to the backend
    // and closes it once the backend has started. The lock then lasts while the caller or the backend (and
    // what it starts) is alive. -1: none.
    void setHeldLock(int lockFd);

    BackendRunState runState() const;
    int exitCode() const;
    QString errorText() const;
    QString processDetails() const;
    quint32 launcherPid() const;
    // The worker's executable when the run is Finished, else empty (also for a worker that had already
    // ended when it was found).
    QString workerImagePath() const;

    // Tests: called for each worker candidate after it was opened; false (with a reason) makes it one
    // that cannot be monitored.
    using WorkerCheck = std::function<bool(qint64 pid, QString* error)>;
    void setWorkerCheckForTesting(WorkerCheck check);

    // True when `path` (or its nearest existing parent) is root's and the effective user may not write it.
    static bool targetRequiresRoot(const QString& path);
    // The exit code of a wait status: 194 -> 3010, 199 -> 1223, a signal N -> 128 + N.
    static int exitCodeFromStatus(int status);

    static constexpr int kDeclinedElevation = 1223;

protected:
    void run() override;

private:
    struct Worker;
    bool findUninstallWorker(qint64 launcherPid, quint64 launcherStartTicks, Worker* worker, QString* trackingError);
    void setResult(BackendRunState state, int exitCode, const QString& error);

    mutable QMutex m_mutex;
    QString m_executable;
    QStringList m_arguments;
    QString m_workingDirectory;
    QString m_elevationTarget;
    QString m_heldFolder;
    int m_heldLock = -1;
    bool m_uninstallMode = false;
    qint64 m_waitedPid = 0; // the process being waited on: the launcher, then the worker
    quint32 m_launcherPid = 0;
    int m_exitCode = -1;
    BackendRunState m_runState = BackendRunState::NotStarted;
    QString m_errorText;
    QString m_processDetails;
    QString m_workerImagePath;
    WorkerCheck m_workerCheck;
};
