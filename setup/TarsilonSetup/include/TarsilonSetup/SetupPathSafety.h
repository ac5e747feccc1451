#pragma once

#include <QString>

// True when `path`, trimmed, is a non-empty relative path without ":" whose "/"-separated components
// (empty ones dropped) are never "." or "..": joined to a base folder it stays inside it. A backslash
// is an ordinary file-name character here.
bool isSafeRelativePath(const QString& path);

// The folder `path` names, absolute (a relative path is taken against the current folder) and cleaned as
// the system takes it when the folder is made (tarsilon::os::SystemPath::cleanToMake): a ".." after a
// symbolic link is the parent of the link's target; after a name that does not exist yet it folds as text.
// Empty for an empty path.
QString cleanFolderPath(const QString& path);

// Where a folder dialog for `path` opens: the folder itself when it exists, else its nearest existing
// ancestor folder; the home folder for a blank or relative path. White space at the ends of the path's
// names belongs to them.
QString nearestExistingFolder(const QString& path);

// Text that names a path, as it is: white space at either end belongs to a name and only makes the text
// blank, which gives an empty path.
inline QString givenPath(const QString& text)
{
    return text.trimmed().isEmpty() ? QString() : text;
}
