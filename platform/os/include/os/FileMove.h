#pragma once

#include <QString>
#include <QStringList>

namespace tarsilon::os {

// Renames within one file system without ever replacing an existing target.
class FileMove
{
public:
    // Returns false (and leaves both paths as they were) when the target exists or the rename fails;
    // `error` receives the system's reason and `errorNumber` its errno.
    static bool moveNoReplace(const QString& from, const QString& to, QString* error = nullptr,
                              int* errorNumber = nullptr);

    // Moves an unreadable file out of the way as "<path>.damaged-<UTC time>" (a counter is added when
    // that name is taken), so that nothing replaces it. Returns the new path, or empty when it could
    // not be moved (`error` then says why).
    static QString keepDamagedAside(const QString& path, QString* error = nullptr);

    // keepDamagedAside for a file that has companions named "<path><suffix>" (a database's "-wal",
    // "-shm"): each companion that exists moves to "<new path><suffix>", so the set stays together.
    // All or nothing: when one move fails the moved members go back. Returns the new path of `path`
    // (which must exist), or empty with `error` set.
    static QString keepDamagedSetAside(const QString& path, const QStringList& companionSuffixes,
                                       QString* error = nullptr);
};

} // namespace tarsilon::os
