#pragma once

#include "os/ProcessTable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarsilon::updater {

// The command line of the updater: product, organisation, package, application executable, process ids.
struct UpdaterArguments
{
    QString productName;
    QString organizationName;
    QString packagePath;
    QString applicationFilePath;
    QList<qint64> processIds;
};

// Fewer than five arguments (after the program) give false.
bool parseUpdaterArguments(const QStringList& arguments, UpdaterArguments& out);
// The ids of a comma-separated list: empty parts dropped; each part that reads as a 64-bit decimal
// number greater than 0 is kept, in order; anything else is skipped.
QList<qint64> parseProcessIds(const QString& list);

// The folder the installer receives as "APPDIR=": the one holding the application executable.
QString installFolderOf(const QString& applicationFilePath);

// The listed processes that may be ended: still running, with an executable in `applicationDir` or
// below it, started before `updater` (its pid and start ticks: a pid reused after its start is left
// alone; within one clock tick the lower pid started first), and not the updater itself.
QList<os::ProcessEntry> selectProcesses(const QList<qint64>& pids, const QString& applicationDir,
                                        const os::ProcessEntry& updater);

struct UpdaterTimings
{
    int shutdownRetryMs = 2000;      // between two asks of a viewer that answered "blocked"
    int shutdownBlockedMs = 60000;   // how long "blocked" is waited on
    int shutdownRequestMs = 3000;    // one request's answer
    int ownEndMs = 10000;            // for the listed processes to end by themselves
    int terminateGraceMs = 5000;     // between SIGTERM and SIGKILL
};

// The updater's whole run; returns the exit code. Messages go to stderr.
int runUpdater(const QStringList& arguments, const UpdaterTimings& timings = UpdaterTimings());

} // namespace tarsilon::updater
