#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarsilon::os {

// Removal of a folder tree that never leaves it: symbolic links are removed as links and never
// followed, and no walk enters another file system. A symbolic link or a mount point is what other
// platforms call a reparse point. Walks work by descriptors with names as the system's bytes: their
// stack and memory stay within a small bound per level, and a few dozen descriptors serve any depth.
// Paths given as QString are encoded as file names once; the *Native forms take the bytes as they are.
// Any thread; no state.
class TreeRemoval
{
public:
    // What lstat says of one path.
    struct PathAttributes
    {
        bool exists = false;
        bool isDirectory = false;  // a real folder (not a link)
        bool isSymLink = false;
        bool isMountPoint = false; // a mount's root folder (another device, or a bind mount)
        unsigned mode = 0;         // st_mode of the lstat
        int errorNumber = 0;       // errno of a failed lstat other than ENOENT/ENOTDIR, else 0
        QString errorText;         // the system's text for errorNumber

        bool isReparsePoint() const { return isSymLink || isMountPoint; }
    };
    static PathAttributes inspect(const QString& path);

    enum class Failure {
        None,
        Inspect,          // a child (or the path) could not be inspected
        NotADirectory,    // the path exists but is no real folder (a file, a link, a mount point)
        RemoveLink,       // a link (or a nested mount point) could not be removed
        RemoveFile,
        RemoveDirectory,  // a folder could not be opened or removed
    };
    struct Result
    {
        Failure failure = Failure::None;
        QString path;     // the path the failure is about
        QByteArray nativePath; // the same, as the system's bytes
        int errorNumber = 0;
        QString errorText;

        bool ok() const { return failure == Failure::None; }
    };

    // Removes the folder `path` with everything below it. A missing path succeeds. The path itself
    // must be a real folder on the same device as its parent. Children: links are unlinked, folders
    // on another device are never entered (their removal fails), a folder this account may not read
    // or change gets owner permissions (on the folder itself, never through a link). The first failure
    // stops the walk; what was removed stays removed.
    static Result removeTree(const QString& path);
    static Result removeNativeTree(const QByteArray& path);
    // The same for the folder `name` of the folder `parentFd`, which the caller has opened and checked as
    // `dirFd` (taken over: closed in every case); `parentPath` names `parentFd` in the result.
    static Result removeTreeAt(int parentFd, const QByteArray& name, int dirFd, const QByteArray& parentPath);

    // What removeTreeKeepingMounts left behind.
    struct Report
    {
        QStringList keptMountPoints; // in the order met; the path itself when it is one
        QList<Result> failures;      // every other failure, in the order met

        bool ok() const { return keptMountPoints.isEmpty() && failures.isEmpty(); }
    };

    // Removes what it can of the folder `path`: links are unlinked, a mount point (another device, or a
    // bind mount of the same one) is neither entered nor removed and is listed, every other failure is
    // collected and the walk goes on with the siblings. Folders that still hold something stay. A missing
    // path is a clean report; `path` itself a mount point is kept whole, a link or non-folder is a failure.
    [[nodiscard]] static Report removeTreeKeepingMounts(const QString& path);

    // How cleanTree treats a tree.
    struct CleanOptions
    {
        bool ownedOnly = false;  // the top entry must be this process's (effective uid), else it is passed over
        QStringList preserved;   // paths kept with everything below them
        QList<QByteArray> nativePreserved; // more of them, as the system's bytes
        bool dryRun = false;     // walk and check, remove nothing
        // A top folder another process holds (flock, as a running program holds the folder it runs from) is
        // waited for: locked exclusively, for as long as it takes, and kept locked through the walk.
        bool waitUntilUnheld = false;
        // A folder directly inside the top that another process holds (flock, as an installer's session is
        // held by its wizard and the backend it started) stays with everything below it, silently. Asked of
        // the folder's lock as the walk reaches it, so a folder held by then is never entered.
        bool keepHeldEntries = false;
        int attempts = 3;        // tries per removal, retryDelayMs apart
        int retryDelayMs = 200;
    };
    // One item cleanTree left behind.
    struct CleanItem
    {
        enum class Kind {
            LinkOnTheWay,   // `link` is a link on the way to the top, which was not reached
            LinkKept,       // a link (the top included) was neither followed nor removed
            MountPointKept, // a mount point (the top included) was neither entered nor removed
            Inspect,        // the entry could not be inspected or opened
            Remove,         // the entry could not be removed
        };
        Kind kind = Kind::Remove;
        QString path;
        QString link;    // LinkOnTheWay only
        QByteArray nativePath; // path and link as the system's bytes
        QByteArray nativeLink;
        int errorNumber = 0;
        QString errorText;
    };
    struct CleanReport
    {
        QList<CleanItem> items; // in the order met
        bool passedOver = false; // ownedOnly and the top is a link or another account's entry
    };

    // Removes the entry `path` (absolute) with everything below it, for a cleanup that goes on after each
    // failure. The path is reached one component at a time from "/" and is never resolved again: the top is
    // removed relative to its parent's descriptor, the walk below works by descriptors only. A link on the
    // way stops it; links and mount points below are kept and listed, preserved paths are kept silently, every
    // other failure is listed after `attempts` tries and the walk goes on. A missing path is a clean report.
    [[nodiscard]] static CleanReport cleanTree(const QString& path, const CleanOptions& options);
    [[nodiscard]] static CleanReport cleanNativeTree(const QByteArray& path, const CleanOptions& options);
};

} // namespace tarsilon::os
