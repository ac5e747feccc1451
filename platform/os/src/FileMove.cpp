#include "os/FileMove.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace tarsilon::os {

bool FileMove::moveNoReplace(const QString& from, const QString& to, QString* error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    int rc = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(),
                                        RENAME_NOREPLACE));
    if (rc != 0 && (errno == ENOSYS || errno == EINVAL)) {
        // File systems without renameat2 flags: a hard link fails on an existing target too.
        rc = ::link(src.constData(), dst.constData());
        if (rc == 0)
            ::unlink(src.constData());
    }
    if (rc != 0 && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return rc == 0;
}

QString FileMove::keepDamagedAside(const QString& path, QString* error)
{
    const QString stamp =
        QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        if (moveNoReplace(path, target, error))
            return target;
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            break;
        target = path + QStringLiteral(".damaged-") + stamp + QStringLiteral("-%1").arg(attempt);
    }
    return QString();
}

} // namespace tarsilon::os
