#include "os/QtRuntimeFolder.h"

#include "os/PrivateFolder.h"
#include "os/ProcessTable.h"
#include "os/TemporaryBase.h"
#include "os/TreeRemoval.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

const char kRuntimeVariable[] = "XDG_RUNTIME_DIR";
// Names the private folder a parent process made, which XDG_RUNTIME_DIR then names too.
const char kPrivateVariable[] = "TARSILON_PRIVATE_RUNTIME";
const char kPrefix[] = "TarsilonQtRuntime-";
// A folder being made, until it is locked: no sweep takes it.
const char kMakingPrefix[] = "TarsilonQtRuntime.making-";

// The process a folder name records ("<pid>.<start ticks>-XXXXXX" after the prefix); false for another form.
bool ownerOf(const char* name, qint64* pid, quint64* ticks)
{
    const QByteArray rest = QByteArray(name).mid(int(sizeof(kPrefix)) - 1);
    const int dash = rest.indexOf('-');
    const int dot = rest.indexOf('.');
    if (dot <= 0 || dash <= dot + 1)
        return false;
    bool pidOk = false;
    bool ticksOk = false;
    *pid = rest.left(dot).toLongLong(&pidOk);
    *ticks = rest.mid(dot + 1, dash - dot - 1).toULongLong(&ticksOk);
    return pidOk && ticksOk && *pid > 0 && *ticks > 0;
}

} // namespace

bool QtRuntimeFolder::inEnvironment()
{
    const QByteArray runtime = qgetenv(kRuntimeVariable);
    return !runtime.isEmpty() && runtime == qgetenv(kPrivateVariable);
}

QByteArray QtRuntimeFolder::userRuntimeFolder()
{
    return inEnvironment() ? QByteArray() : qgetenv(kRuntimeVariable);
}

void QtRuntimeFolder::removeFrom(QProcessEnvironment* environment)
{
    const QString runtime = environment->value(QLatin1String(kRuntimeVariable));
    if (runtime.isEmpty() || runtime != environment->value(QLatin1String(kPrivateVariable)))
        return;
    environment->remove(QLatin1String(kRuntimeVariable));
    environment->remove(QLatin1String(kPrivateVariable));
}

int QtRuntimeFolder::removeLeftOvers(const QString& parent)
{
    // Where another account may rename entries, a name checked here may be that account's pick later.
    const QByteArray folder = parent.isEmpty() ? QByteArray() : TemporaryBase::closedFolder(QFile::encodeName(parent));
    if (folder.isEmpty())
        return 0;
    const int parentFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parentFd < 0)
        return 0;
    const int listFd = ::fcntl(parentFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(parentFd);
        return 0;
    }
    // Only this account's folders go further: anything else under such a name (planted by another account
    // in a shared folder, as many as it likes) costs at most one fstatat.
    const uid_t self = ::geteuid();
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kPrefix, sizeof(kPrefix) - 1) != 0
            && std::strncmp(entry->d_name, kMakingPrefix, sizeof(kMakingPrefix) - 1) != 0)
            continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat st {};
        if (::fstatat(parentFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != self)
            continue;
        names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    for (const QByteArray& name : qAsConst(names)) {
        qint64 pid = 0;
        quint64 ticks = 0;
        // One being made is taken by its lock alone: its maker makes another when it was taken.
        const bool making = name.startsWith(kMakingPrefix);
        if (!making && !ownerOf(name.constData(), &pid, &ticks))
            continue;
        // Its process still runs.
        if (!making && ProcessTable::startTicks(pid) == ticks)
            continue;
        // A lock still held: its process lives where this one cannot see its pid.
        const int fd = openUnheldFolder(parentFd, name);
        if (fd < 0)
            continue;
        // A mount point (another file system, or a bind mount of this one) is neither entered nor removed.
        (void)TreeRemoval::removeTreeAt(parentFd, name, fd, folder);
    }
    ::close(parentFd);
    return names.size();
}

QtRuntimeFolder::QtRuntimeFolder()
{
    // Qt has the session's folder: no base is chosen (nor a fallback made for it), nothing is swept.
    if (!qEnvironmentVariableIsEmpty(kRuntimeVariable) && !inEnvironment())
        return;
    const TemporaryBase::Choice base = TemporaryBase::choose(TemporaryBase::Request());
    m_base = base.path;
    m_madeBase = base.made.value(0);
    make(base.ok() ? QFile::encodeName(base.path) : TemporaryBase::lastFallback());
    if (m_folder.isEmpty())
        TemporaryBase::releaseMade(m_base, m_madeBase);
}

QtRuntimeFolder::QtRuntimeFolder(const QString& parent)
{
    make(QFile::encodeName(parent));
}

void QtRuntimeFolder::make(const QByteArray& given)
{
    // Nothing is swept where nothing is made.
    if (!qEnvironmentVariableIsEmpty(kRuntimeVariable) && !inEnvironment())
        return;
    qunsetenv(kPrivateVariable);
    qunsetenv(kRuntimeVariable);
    const QByteArray parent = given.isEmpty() ? QByteArray() : TemporaryBase::closedFolder(given);
    if (parent.isEmpty())
        return;
    (void)removeLeftOvers(QFile::decodeName(parent));
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parentFd < 0)
        return;
    // Never seen unlocked under its name, nor put over an entry another account made first.
    const qint64 pid = ::getpid();
    const QByteArray stem = kPrefix + QByteArray::number(pid) + '.' + QByteArray::number(ProcessTable::startTicks(pid)) + '-';
    int lock = -1;
    const QByteArray name =
        makeLockedFolder(parentFd, kMakingPrefix, [&](int) { return stem + randomNamePart(); }, LOCK_EX, &lock);
    if (name.isEmpty()) {
        ::close(parentFd);
        return;
    }
    ::close(parentFd);
    m_folder = (parent == "/" ? QByteArray() : parent) + '/' + name;
    m_lock = lock;
    qputenv(kRuntimeVariable, m_folder);
    qputenv(kPrivateVariable, m_folder);
}

QtRuntimeFolder::~QtRuntimeFolder()
{
    release();
}

QString QtRuntimeFolder::folder() const
{
    return QFile::decodeName(m_folder);
}

QString QtRuntimeFolder::missingText() const
{
    if (!m_folder.isEmpty() || !qEnvironmentVariableIsEmpty(kRuntimeVariable))
        return QString();
    return QStringLiteral("XDG_RUNTIME_DIR is unset, and no private folder for Qt's runtime files could be made in "
                          "a temporary base nor in %1.")
        .arg(QFile::decodeName(TemporaryBase::lastFallback()));
}

void QtRuntimeFolder::release()
{
    if (m_folder.isEmpty())
        return;
    qunsetenv(kRuntimeVariable);
    qunsetenv(kPrivateVariable);
    (void)TreeRemoval::removeNativeTree(m_folder);
    m_folder.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    TemporaryBase::releaseMade(m_base, m_madeBase);
}

} // namespace tarsilon::os
