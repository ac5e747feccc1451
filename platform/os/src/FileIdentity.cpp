/*
 * Identifies a path without following symbolic links. readFileIdentity builds a text key from the
 * device, inode and birth time. It flags a link or a mount root as a reparse point with no key,
 * and it reports a failure as an errno plus its message. checkFolderAccess returns 0 when the path
 * opens as a directory for reading, and the errno otherwise.
 */
#include "os/FileIdentity.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
// Defined here only for headers that lack this statx attribute.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace tarsilon::os {

FileIdentity readFileIdentity(const QString& path)
{
    FileIdentity id;
    const QByteArray native = QFile::encodeName(path);
    struct statx st;
    std::memset(&st, 0, sizeof st);
    if (native.isEmpty()
        || ::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                   STATX_TYPE | STATX_INO | STATX_BTIME, &st)
               != 0) {
        // An empty name is reported as ENOENT without calling statx.
        id.errorNumber = native.isEmpty() ? ENOENT : errno;
        id.errorText = QString::fromLocal8Bit(std::strerror(id.errorNumber));
        return id;
    }
    // The attribute counts only when the mask says the file system reports it.
    const bool mountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    if (S_ISLNK(st.stx_mode) || mountRoot) {
        id.reparsePoint = true;
        return id;
    }
    // Example: device 8:1 with inode 42 and no birth time gives "34359738369:0:42:0:0".
    const quint64 device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    // Without a birth time both time fields are 0, so the key then rests on the device and inode
    // alone.
    const bool hasBirth = (st.stx_mask & STATX_BTIME) != 0;
    id.text = QStringLiteral("%1:%2:%3:%4:%5")
                  .arg(device)
                  .arg(quint32(st.stx_ino >> 32))
                  .arg(quint32(st.stx_ino & 0xffffffffu))
                  .arg(hasBirth ? qint64(st.stx_btime.tv_sec) : 0)
                  .arg(hasBirth ? st.stx_btime.tv_nsec : 0u);
    return id;
}

int checkFolderAccess(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return ENOENT;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace tarsilon::os
