#pragma once

#include <QString>

// True when `path`, trimmed, is a non-empty relative path without ":" whose "/"-separated components
// (empty ones dropped) are never "." or "..": joined to a base folder it stays inside it. A backslash
// is an ordinary file-name character here.
bool isSafeRelativePath(const QString& path);
