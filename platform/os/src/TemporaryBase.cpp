#include "os/TemporaryBase.h"

#include "os/KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

const char kSetupFallbackName[] = "TarsilonSetup";

QString baseErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString baseFreeText(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

bool isPrivateBase(const QByteArray& native)
{
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 077) == 0;
}

// Why `native` cannot serve as a base, or empty; `canonical` gets its resolved path.
QString baseRefusal(const QByteArray& native, const TemporaryBase::Request& request, QString* canonical)
{
    if (native.isEmpty() || native.front() != '/')
        return QStringLiteral("not an absolute path");
    if (QString::fromUtf8(native).toUtf8() != native || QFile::encodeName(QFile::decodeName(native)) != native)
        return QStringLiteral("its name is not valid UTF-8");
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("does not exist") : baseErrorText(errno);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("belongs to another account");
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
        return QStringLiteral("other accounts may change it");
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("cannot be written (%1)").arg(baseErrorText(errno));
    char resolved[PATH_MAX];
    if (!::realpath(native.constData(), resolved))
        return baseErrorText(errno);
    *canonical = QFile::decodeName(resolved);
    if (QFile::encodeName(*canonical) != QByteArray(resolved))
        return QStringLiteral("its name is not valid UTF-8");
    if (!request.outside.isEmpty()) {
        const QString outside = QDir(request.outside).canonicalPath();
        if (!outside.isEmpty() && (*canonical == outside || canonical->startsWith(outside + QLatin1Char('/'))
                                   || outside == QLatin1String("/")))
            return QStringLiteral("inside the installation");
    }
    struct statvfs fs {};
    if (::statvfs(resolved, &fs) == 0) {
        if (request.use == TemporaryBase::Use::Programs && (fs.f_flag & ST_NOEXEC))
            return QStringLiteral("programs may not run here (mounted noexec)");
        const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (free < request.neededBytes)
            return QStringLiteral("the folder is full (%1 MiB free, %2 MiB needed)")
                .arg(baseFreeText(free), baseFreeText(request.neededBytes));
    }
    return {};
}

// The cache folder setup may fall back to: $XDG_CACHE_HOME, else $HOME/.cache; empty when neither is absolute.
QString setupCacheFolder()
{
    const QString fromEnv = qEnvironmentVariable("XDG_CACHE_HOME");
    if (QDir::isAbsolutePath(fromEnv))
        return QDir::cleanPath(fromEnv);
    const QString home = KnownFolders::home();
    return QDir::isAbsolutePath(home) ? QDir::cleanPath(home + QStringLiteral("/.cache")) : QString();
}

// Makes the cache fallback: the cache folder only where this user owns the folder above it.
void makeCacheFallback(const QString& cache, QStringList* made)
{
    const QByteArray nativeCache = QFile::encodeName(cache);
    struct stat above {};
    if (!QFileInfo::exists(cache) && ::lstat(QFile::encodeName(QFileInfo(cache).path()).constData(), &above) == 0
        && S_ISDIR(above.st_mode) && above.st_uid == ::geteuid() && ::mkdir(nativeCache.constData(), 0700) == 0)
        made->append(cache);
    const QString own = cache + QLatin1Char('/') + QLatin1String(kSetupFallbackName);
    if (::mkdir(QFile::encodeName(own).constData(), 0700) == 0)
        made->append(own);
}

} // namespace

TemporaryBase::Choice TemporaryBase::choose(const Request& request)
{
    Choice choice;
    // True when the caller passed over `path` (as given or resolved); its reason is then named.
    const auto passed = [&](const QString& label, const QString& path) {
        const auto caller = request.refusedByCaller.constFind(path);
        if (caller == request.refusedByCaller.constEnd())
            return false;
        choice.refusals.append(QStringLiteral("%1: %2").arg(label, caller.value()));
        return true;
    };
    // True when `native` serves; otherwise its refusal is added. `privateFallback` asks for mode 0700.
    const auto consider = [&](const QString& label, const QByteArray& native, bool privateFallback) {
        const QString given = QFile::decodeName(native);
        if (passed(label, given))
            return false;
        QString canonical;
        const QString why = privateFallback && !isPrivateBase(native)
                                ? QStringLiteral("not a private folder of this user (mode 0700, no link)")
                                : baseRefusal(native, request, &canonical);
        if (!why.isEmpty()) {
            choice.refusals.append(QStringLiteral("%1: %2").arg(label, why));
            return false;
        }
        if (canonical != given && passed(label, canonical))
            return false;
        choice.path = canonical;
        return true;
    };

    // 1. The temporary folder.
    QByteArray temp = qgetenv("TMPDIR");
    if (temp.isEmpty())
        temp = QByteArrayLiteral("/tmp");
    while (temp.size() > 1 && temp.endsWith('/'))
        temp.chop(1);
    if (consider(QFile::decodeName(temp), temp, false))
        return choice;

    // 2. The user's cache folder, made only now.
    const QString cache = setupCacheFolder();
    if (!cache.isEmpty()) {
        const QString own = cache + QLatin1Char('/') + QLatin1String(kSetupFallbackName);
        if (!request.refusedByCaller.contains(own)) {
            QStringList made;
            makeCacheFallback(cache, &made);
            if (consider(own, QFile::encodeName(own), true)) {
                choice.made = made;
                return choice;
            }
            if (!made.isEmpty())
                releaseMade(made.last(), made.first());
        } else {
            (void)passed(own, own);
        }
    }

    // 3. The user's runtime folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime)) {
        const QString clean = QDir::cleanPath(runtime);
        (void)consider(clean, QFile::encodeName(clean), true);
    }
    return choice;
}

void TemporaryBase::releaseMade(const QString& base, const QString& outermostMade)
{
    if (base.isEmpty() || outermostMade.isEmpty())
        return;
    const QString outermost = QDir::cleanPath(outermostMade);
    QString folder = QDir::cleanPath(base);
    if (folder != outermost && !folder.startsWith(outermost + QLatin1Char('/')))
        return;
    for (;;) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(folder);
        // rmdir removes only an empty folder; a link is never one.
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || ::rmdir(native.constData()) != 0)
            return;
        if (folder == outermost)
            return;
        folder = QFileInfo(folder).path();
    }
}

TemporaryBase::Choice TemporaryBase::adopt(const QString& outside)
{
    Request request;
    request.outside = outside;
    // Room for the session's request, progress, result and logs.
    request.neededBytes = 1024 * 1024;
    const Choice choice = choose(request);
    if (choice.ok())
        qputenv("TMPDIR", QFile::encodeName(choice.path));
    else
        // Qt's own temporary paths then fall back to /tmp, never to a relative path or the root.
        qunsetenv("TMPDIR");
    return choice;
}

} // namespace tarsilon::os
