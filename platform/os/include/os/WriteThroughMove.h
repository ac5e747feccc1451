#pragma once

#include <QString>

namespace tarsilon::os {

// The no-replace rename made durable: after the rename both parent folders are flushed (fsync), so a
// crash cannot bring the old name back. A failure is classified for callers that react to it.
struct MoveOutcome
{
    enum Failure
    {
        None = 0,
        TargetExists,  // EEXIST, ENOTEMPTY: another object holds the target name
        AccessDenied,  // EACCES, EPERM, EROFS
        Busy,          // EBUSY, ETXTBSY
        NotFound,      // ENOENT, ENOTDIR: the source or the target's folder is missing
        Other,
    };
    Failure failure = None;
    int errorNumber = 0;
    QString errorText; // the system's text; empty on success

    bool ok() const { return failure == None; }
};

// Renames `from` to `to` (one file system) without ever replacing an existing target, then flushes
// both parent folders. A failed flush after a successful rename is still a success (the rename is
// done) but carries its errno in errorNumber.
MoveOutcome moveNoReplaceWriteThrough(const QString& from, const QString& to);

// The class of an errno as above.
MoveOutcome::Failure classifyMoveError(int errorNumber);

} // namespace tarsilon::os
