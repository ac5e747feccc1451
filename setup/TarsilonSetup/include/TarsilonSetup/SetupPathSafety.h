#pragma once

#include <QString>

// True when `path`, trimmed, is a non-empty relative path without ":" whose "/"-separated components
// (empty ones dropped) are never "." or "..": joined to a base folder it stays inside it. A backslash
// is an ordinary file-name character here.
bool isSafeRelativePath(const QString& path);

// Where a folder dialog for `path` opens: the folder itself when it exists, else its nearest existing
// ancestor folder; the home folder for an empty or relative path.
QString nearestExistingFolder(const QString& path);
