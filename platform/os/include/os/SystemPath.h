#pragma once

#include <QString>

namespace tarsilon::os {

// A path cleaned the way the system reads it. A lexical clean takes "x/.." for the folder that holds the
// name x; the system takes it for the parent of the folder x leads to, which differs when x is a symbolic
// link. Any thread; reads the file system only for a path with a ".." in it.
class SystemPath
{
public:
    // Repeated "/", "." and a trailing "/" dropped, and each ".." taken as the parent of the folder before
    // it: a real folder folds as text, a symbolic link is resolved first (the path up to it becomes its
    // target), so the result names what the system names; other links keep their names. Where the system
    // finds no folder before a ".." (a missing name, a file, a link that leads nowhere, a folder that may
    // not be entered) the rest stays as given, so a lookup fails as the system's does. A relative path keeps
    // its ".." steps (what they mean depends on the folder it is taken against). Empty stays empty.
    static QString clean(const QString& path);
    // As clean, for a folder that is to be made: a name that does not exist yet is taken for the folder
    // that will be made there, so a ".." after it folds as text (a link that leads nowhere or a file still
    // keeps the rest as given).
    static QString cleanToMake(const QString& path);
    // `path` taken against the current folder when it is relative, then cleaned as above; empty stays empty.
    static QString absolute(const QString& path);
};

} // namespace tarsilon::os
