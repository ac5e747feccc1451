/*
 * Appends redacted, timestamped lines to a diagnostic log. Writers in this process are serialised
 * by a static mutex, and writers in other processes by a flock on a ".lock" file beside the log.
 * appendLine takes the mutex, rotates under an exclusive lock once the file reaches RotationBytes,
 * then appends under a shared lock through an O_APPEND descriptor. Shared locks let appenders in
 * several processes write together while keeping a rotation from moving the file mid-write.
 */
#include "VespiraNavigationLog.h"

#include <DirAtlas.h>
#include <TarsilonRedaction.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VespiraNavigationLog {

namespace {

QMutex& processMutex()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe.
    static QMutex mutex;
    return mutex;
}

// A flock on "<log>.lock": shared while appending, exclusive while rotating. Holds nothing when the
// lock file cannot be opened (the process mutex still serialises this process's writers).
class LogLock
{
public:
    LogLock(const QString& logPath, int operation)
    {
        const QByteArray path = QFile::encodeName(logPath + QStringLiteral(".lock"));
        // O_NOFOLLOW refuses a lock path that is a symbolic link; 0600 applies only when the file
        // is created.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0) {
            // flock is retried only when a signal interrupted it; any other failure keeps the
            // descriptor open without a lock.
            while (::flock(m_fd, operation) != 0 && errno == EINTR) {
            }
        }
    }
    ~LogLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    int m_fd = -1;
};

qint64 fileSize(const QString& path)
{
    struct stat st;
    // A missing path or a non-regular file gives -1, which is below RotationBytes, so nothing is
    // rotated.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

} // namespace

QString filePath(const QString& fileName)
{
    const QString folder = DirAtlas::getDiagnosticLogDirPath() + QStringLiteral("/ResourceCenter");
    if (!QDir().mkpath(folder))
        return QString();
    return folder + QLatin1Char('/') + fileName;
}

bool rotateIfLarge(const QString& path)
{
    if (fileSize(path) < RotationBytes)
        return true;
    const QFileInfo info(path);
    // completeBaseName drops only the last suffix: "vespira-navigation.log" becomes
    // "vespira-navigation.previous.log".
    const QString rotated = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".previous.log");
    if (QFileInfo::exists(rotated) && !QFile::remove(rotated))
        return false;
    // After the move, the next append creates a fresh log through O_CREAT.
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(rotated).constData()) == 0;
}

QString quote(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

void appendLine(const QString& path, const QString& message)
{
    if (path.isEmpty())
        return;
    QString text = TarsilonRedaction::redactSecrets(message);
    // One line per entry, whatever the message holds.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                             + QLatin1Char(' ') + text + QLatin1Char('\n'))
                                .toUtf8();

    QMutexLocker locker(&processMutex());
    // This unlocked check lets the common case skip the exclusive lock.
    if (fileSize(path) >= RotationBytes) {
        LogLock exclusive(path, LOCK_EX);
        if (!rotateIfLarge(path)) // re-checked under the lock: another process may have rotated
            return;
    }
    // The shared lock lasts to the end of the function, so it is released only after the
    // descriptor below is closed.
    LogLock shared(path, LOCK_SH);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    if (fd < 0)
        return;
    qint64 written = 0;
    // Partial writes are continued and EINTR is retried; any other error or a zero-byte write
    // drops the rest of the line.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
}

void append(const QString& fileName, const QString& message)
{
    appendLine(filePath(fileName), message);
}

} // namespace VespiraNavigationLog
