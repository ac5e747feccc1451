#pragma once

#include <QString>

namespace tarsilon::os {

// Keeps files that a process is using from being deleted by another one. A writer holds a shared
// flock on its open file for as long as it keeps it open; a deleter removes a file only while it can
// take the exclusive lock, so a file in use stays. Locks are advisory: only code that goes through
// this class takes part.
class FileDeletionLock
{
public:
    // Takes the shared hold on an open file descriptor (released when the descriptor is closed) and
    // checks that `path` still names that file, which fails when a deleter removed it between the
    // open and the hold. Returns false when the hold cannot be taken or the file is gone.
    static bool holdShared(int fd, const QString& path);

    // Deletes a regular file unless a process holds it. Symbolic links are not followed and not
    // deleted. Returns true exactly when this call removed the file.
    static bool deleteUnlessHeld(const QString& path);

    // Whether a deleter could take the file now: it opens (links not followed) and its exclusive lock
    // is free. Nothing is changed; the lock is released at once. False with the errno in `errorNumber`
    // (EWOULDBLOCK while a process holds it).
    static bool canTakeExclusive(const QString& path, int* errorNumber = nullptr);
};

} // namespace tarsilon::os
