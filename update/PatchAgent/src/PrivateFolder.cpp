/*
 * Creates a folder, or checks an existing one, so that only the effective user can enter it, and
 * logs each refusal through lcPatchAgent.
 */
#include "PrivateFolder.h"

#include "PatchAgentLog.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mervik::updater {

bool ensurePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Made absolute and cleaned, so "a/../b" and "b" name the same folder in every system call and
    // message.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray native = QFile::encodeName(clean);
    struct stat st {};
    // lstat does not follow symbolic links, so a link here reports its own type and then fails the
    // directory test below.
    if (::lstat(native.constData(), &st) != 0) {
        const QString parent = QFileInfo(clean).path();
        if (!QDir().mkpath(parent)) {
            qCWarning(lcPatchAgent) << "cannot create folder" << parent;
            return false;
        }
        // EEXIST is tolerated because the folder may appear between the lstat above and this call;
        // the second lstat then examines whatever is there.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            qCWarning(lcPatchAgent) << "cannot create folder" << clean << "errno=" << errno;
            return false;
        }
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        qCWarning(lcPatchAgent) << "refusing folder that is not a directory of this user:" << clean;
        return false;
    }
    // Any mode other than exactly 0700 is reset, including one with fewer bits left by the umask:
    // 0755 and 0500 both become 0700, and special bits count too because the mask is 07777.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        qCWarning(lcPatchAgent) << "cannot restrict folder" << clean << "errno=" << errno;
        return false;
    }
    return true;
}

} // namespace mervik::updater
