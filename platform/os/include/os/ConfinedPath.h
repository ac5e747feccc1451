#pragma once

#include <QString>

namespace tarsilon::os {

// Paths below a root folder, reached one component at a time from the root through
// openat(O_NOFOLLOW | O_DIRECTORY): a symbolic link or a mount point on the way (a reparse point) is
// never entered, so nothing outside the root is read, written or removed through one. `relative`
// uses "/" and has no empty, "." or ".." component and no leading "/". Any thread; no state.
class ConfinedPath
{
public:
    struct Failure
    {
        QString path;        // the refused or failing path: the link or mount point on the way, or the entry
        int errorNumber = 0; // ELOOP (link), EXDEV (mount point), ENOTDIR, EINVAL (bad relative path), or errno
        QString reason;      // "a symbolic link is on the way", "a mount point is on the way" or the system's text

        bool ok() const { return errorNumber == 0; }
    };

    // Opens the folder `relative` below `root` (the root itself when `relative` is empty) and returns its
    // descriptor, which the caller closes, or -1 with `failure` set. With `create`, missing folders are
    // made (mode 0755 before the umask). `root` itself must be a real folder, not a link.
    static int openFolder(const QString& root, const QString& relative, bool create, Failure* failure);

    // Removes the entry `relative` below `root` unless it is a folder (EISDIR). A link in its place is
    // removed as the link. A missing entry, or a missing folder on the way, is no failure.
    static Failure removeFile(const QString& root, const QString& relative);

    // Removes the folder `relative` below `root`, then its parents, while they are empty; never `root`.
    static void removeEmptyFolders(const QString& root, const QString& relative);
};

} // namespace tarsilon::os
