#pragma once

#include <QString>

namespace tarsilon::os {

// Identity of a file-system object, read without following links: device, inode and birth time.
// Two paths with one identity name the same object; a replaced, re-created or moved-across-devices
// object gets another. Symbolic links and mount points ("reparse points") have none.
struct FileIdentity
{
    // "%1:%2:%3:%4:%5": device number, inode high and low 32 bits, birth time seconds and nanoseconds
    // (both 0 where the file system keeps no birth time). Empty when there is no identity.
    QString text;
    int errorNumber = 0;     // errno of the failed statx, 0 otherwise
    bool reparsePoint = false; // a symbolic link or a mount point
    QString errorText;       // the system's text for errorNumber

    bool isValid() const { return !text.isEmpty(); }
};

// Reads the identity of `path`. Never follows a final symbolic link.
FileIdentity readFileIdentity(const QString& path);

// Opens `path` as a folder for reading (open(O_RDONLY | O_DIRECTORY)) and closes it again. 0 when that
// worked, else the errno.
int checkFolderAccess(const QString& path);

} // namespace tarsilon::os
