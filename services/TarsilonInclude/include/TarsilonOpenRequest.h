#pragma once

#include <QFileInfo>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Checks the path list of an open request and brings each path into one canonical form: absolute,
// forward slashes, cleaned. A folder is accepted when it holds exactly one supported data file, which
// then stands for the folder. Paths compare case-sensitively; data-file suffixes do not.
namespace TarsilonOpenRequest {

enum Status : int {
    Accepted = 0,
    NoPath = 1,
    BlankPath = 2,
    SeveralPaths = 3,
    Missing = 4,
    UnsupportedFile = 5,
    FolderWithoutDataFile = 6,
    FolderWithSeveralDataFiles = 7,
    PathTooLong = 8,
    Unreadable = 9,   // the path exists but may not be read or entered (permission denied)
    NameNotText = 10, // not found because a name on it was not text and was read as UTF-8 on its way here
};

struct ValidationResult
{
    bool accepted = false;
    QStringList paths;   // the one canonical data-file path when accepted
    int status = NoPath; // a Status
    QString subject;     // what the status is about (see validatePaths)

    bool operator==(const ValidationResult& o) const
    {
        return accepted == o.accepted && paths == o.paths && status == o.status && subject == o.subject;
    }
    bool operator!=(const ValidationResult& o) const { return !(*this == o); }
};

// The longest path the file system takes, in bytes of its encoding, without the terminating zero.
int maximumPathBytes();
// Whether `path` is too long for the file system (PATH_MAX bytes or more, the terminating zero included).
bool isPathTooLong(const QString& path);

// The path is looked up as given: white space it begins or ends with belongs to its names.
// Statuses and subjects: 1 no path, 2 a blank path (white space only), 3 several paths (all without
// subject); 8 a path that is too long (subject: the normalised or canonical path); 4 a missing path, one
// with a ".." after a name that leads to no folder included (subject: the input as given); 5 an unsupported file, one whose suffix ends in white space included
// (subject: its file name); 6 and 7 a folder without or with several supported data files (subject: the
// folder's canonical path); 9 a path the process may not read, a file in a folder it may not enter
// included (subject: the normalised path; the refusal is logged).
ValidationResult validatePaths(const QStringList& paths);
// A folder: accepted with its one supported data file, else 6, 7, 8 or 9 (a folder that may not be listed).
ValidationResult resolveFolder(const QFileInfo& folder);

// An existing file whose suffix is one of the supported data-file suffixes, ignoring case.
bool isSupportedDataFile(const QFileInfo& file);
// The canonical form of a typed or given path; empty for a blank one (white space only). The names keep
// any white space they begin or end with. Symbolic links keep their names, except one followed by "..":
// the path names what the system names, the parent of the link's target (tarsilon::os::SystemPath); where
// the system finds nothing the path stays so that it is not found.
QString normalizePath(const QString& text);
// The canonical form of an existing file or folder, symbolic links resolved; the absolute form when
// the path does not exist.
QString canonicalPath(const QFileInfo& info);
// The path with short names expanded. File names have one form only on this platform, so the path
// comes back unchanged.
QString longPathName(const QString& text);
// Drops a "\\?\" or "\\?\UNC\" long-path prefix (the latter leaves "\\" before the server name).
QString stripLongPathPrefix(const QString& text);
// The file name of a path; for a path ending in a separator its last folder name; else the path.
QString displayNameForPath(const QString& path);

// Stores the open dialog's folder in the settings: for kind 1 (a folder was opened) the folder itself
// as the open-folder dialog's folder, for any other kind the file's folder as the open-file dialog's
// folder. Both are stored absolute, a relative path taken against the current folder.
void rememberDialogDirectory(const QString& path, int kind);

// Registers ValidationResult as "TarsilonOpenRequest::ValidationResult".
void registerMetaType();

} // namespace TarsilonOpenRequest

Q_DECLARE_METATYPE(TarsilonOpenRequest::ValidationResult)
