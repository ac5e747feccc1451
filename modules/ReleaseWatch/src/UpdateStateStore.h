#pragma once

#include "UpdateCheckTypes.h"

#include <QDateTime>
#include <QString>

// The update-check plug-in's memory across runs: update_state.json holds the install last handed to the
// updater and not yet confirmed, and the last update error. Free functions; nothing is kept in memory.
namespace UpdateStateStore {

struct InstallPendingState
{
    QString version;     // empty: no install pending
    QString packagePath;
    QDateTime startedAt; // local time; invalid when not recorded
};

// Replaces the whole file atomically with both records (the error's source text is not stored). A file
// that exists but cannot be parsed is first kept aside as "<name>.damaged-<UTC time>".
bool writeState(const InstallPendingState& pending, const UpdateErrorInfo& error);
// Fills the given records (either may be null); a missing or unparsable file leaves them as they are.
void readState(InstallPendingState* pending, UpdateErrorInfo* error);
InstallPendingState readInstallPendingState();
// Replace one record and keep the other as stored.
void saveInstallPendingState(const QString& version, const QString& packagePath, const QDateTime& startedAt);
void saveLastError(const QString& code, const QString& message);

} // namespace UpdateStateStore
