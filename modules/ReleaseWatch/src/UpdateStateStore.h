#pragma once

#include "UpdateCheckTypes.h"

#include <QDateTime>
#include <QString>

// The update-check plug-in's memory across runs: update_state.json holds the install last handed to the
// updater and not yet confirmed, the last update error and, while the last update check failed, that
// failure ("lastCheckError", written only when set). Free functions; nothing is kept in memory.
namespace UpdateStateStore {

struct InstallPendingState
{
    QString version;     // empty: no install pending
    QString packagePath;
    QDateTime startedAt; // local time; invalid when not recorded
};

// Replaces the whole file atomically with both records (the error's source text is not stored) and the
// stored check failure. A file that exists but cannot be parsed is first kept aside as
// "<name>.damaged-<UTC time>". A file the system fails to open or read (no descriptors, an I/O error)
// is left as it is and nothing is written (false).
bool writeState(const InstallPendingState& pending, const UpdateErrorInfo& error);
// Fills the given records (either may be null); a missing or unparsable file leaves them as they are.
// False when the system failed to read the file: the save functions then write nothing.
bool readState(InstallPendingState* pending, UpdateErrorInfo* error);
InstallPendingState readInstallPendingState();
// Replace one record and keep the other as stored.
void saveInstallPendingState(const QString& version, const QString& packagePath, const QDateTime& startedAt);
void saveLastError(const QString& code, const QString& message);
// The failure of the last update check: its code and the untranslated source of its message (`message` is
// neither stored nor read). An empty code clears it; the other records stay as stored.
void saveLastCheckError(const UpdateErrorInfo& error);
UpdateErrorInfo readLastCheckError();

} // namespace UpdateStateStore
