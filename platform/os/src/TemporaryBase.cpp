#include "os/TemporaryBase.h"

#include "os/KnownFolders.h"

#include <QCoreApplication>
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
const char kNotPrivate[] = QT_TRANSLATE_NOOP("TemporaryBase", "not a private folder of this user (mode 0700, no link)");

// A reason: its source text and details; no source: the base serves.
struct Why
{
    const char* reason = nullptr;
    QStringList details;
    bool refuses() const { return reason != nullptr; }
};

QString baseErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString baseFreeText(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

QString filled(QString text, const QStringList& details)
{
    if (details.size() == 1)
        return text.arg(details.at(0));
    if (details.size() >= 2)
        return text.arg(details.at(0), details.at(1));
    return text;
}

bool isPrivateBase(const QByteArray& native)
{
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 077) == 0;
}

bool ownedHere(uid_t owner)
{
    return owner == ::geteuid() || owner == 0;
}

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Why another account could change what `path` names: `path` and every folder above it, as spelled, must be
// this user's or root's (links too), and folders other accounts may not change unless they have the sticky
// bit. `resolved`: `path` is canonical and holds no link at all.
Why pathRefusal(const QByteArray& path, bool resolved)
{
    for (QByteArray p = path;; p = parentOf(p)) {
        struct stat st {};
        if (::lstat(p.constData(), &st) != 0)
            return errno == ENOENT ? Why{QT_TRANSLATE_NOOP("TemporaryBase", "does not exist"), {}}
                                   : Why{QT_TRANSLATE_NOOP("TemporaryBase", "cannot be resolved (%1)"), {baseErrorText(errno)}};
        const QString shown = QFile::decodeName(p);
        if (S_ISLNK(st.st_mode)) {
            if (resolved)
                return {QT_TRANSLATE_NOOP("TemporaryBase", "it changed while it was checked"), {}};
            if (!ownedHere(st.st_uid))
                return {QT_TRANSLATE_NOOP("TemporaryBase", "its path passes through another account's link (%1)"), {shown}};
        } else {
            // An intermediate link on the spelled path is followed here; the resolved path has none.
            if (!resolved && ::stat(p.constData(), &st) != 0)
                return {QT_TRANSLATE_NOOP("TemporaryBase", "cannot be resolved (%1)"), {baseErrorText(errno)}};
            if (!ownedHere(st.st_uid))
                return p == path ? Why{QT_TRANSLATE_NOOP("TemporaryBase", "belongs to another account"), {}}
                                 : Why{QT_TRANSLATE_NOOP("TemporaryBase",
                                                         "its path passes through another account's folder (%1)"),
                                       {shown}};
            if (S_ISDIR(st.st_mode) && (st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
                return p == path ? Why{QT_TRANSLATE_NOOP("TemporaryBase", "other accounts may change it"), {}}
                                 : Why{QT_TRANSLATE_NOOP("TemporaryBase",
                                                         "its path passes through a folder other accounts may change (%1)"),
                                       {shown}};
        }
        if (p == "/")
            return {};
    }
}

// Why `native` cannot serve as a base; `canonical` gets its resolved path, which alone is checked and used:
// whatever the path as given names later, the choice is the folder that was checked.
Why baseRefusal(const QByteArray& native, const TemporaryBase::Request& request, QString* canonical)
{
    if (native.isEmpty() || native.front() != '/')
        return {QT_TRANSLATE_NOOP("TemporaryBase", "not an absolute path"), {}};
    if (QString::fromUtf8(native).toUtf8() != native || QFile::encodeName(QFile::decodeName(native)) != native)
        return {QT_TRANSLATE_NOOP("TemporaryBase", "its name is not valid UTF-8"), {}};
    char* resolvedPath = ::realpath(native.constData(), nullptr);
    if (!resolvedPath)
        return errno == ENOENT ? Why{QT_TRANSLATE_NOOP("TemporaryBase", "does not exist"), {}}
                               : Why{QT_TRANSLATE_NOOP("TemporaryBase", "cannot be resolved (%1)"), {baseErrorText(errno)}};
    const QByteArray resolved(resolvedPath);
    std::free(resolvedPath);
    *canonical = QFile::decodeName(resolved);
    if (QFile::encodeName(*canonical) != resolved || canonical->toUtf8() != resolved)
        return {QT_TRANSLATE_NOOP("TemporaryBase", "its name is not valid UTF-8"), {}};
    struct stat st {};
    if (::lstat(resolved.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        return {QT_TRANSLATE_NOOP("TemporaryBase", "not a folder"), {}};
    if (const Why why = pathRefusal(native, false); why.refuses())
        return why;
    if (const Why why = pathRefusal(resolved, true); why.refuses())
        return why;
    if (::access(resolved.constData(), W_OK | X_OK) != 0)
        return {QT_TRANSLATE_NOOP("TemporaryBase", "cannot be written (%1)"), {baseErrorText(errno)}};
    if (!request.outside.isEmpty()) {
        const QString outside = QDir(request.outside).canonicalPath();
        if (!outside.isEmpty() && (*canonical == outside || canonical->startsWith(outside + QLatin1Char('/'))
                                   || outside == QLatin1String("/")))
            return {QT_TRANSLATE_NOOP("TemporaryBase", "inside the installation"), {}};
    }
    struct statvfs fs {};
    if (::statvfs(resolved.constData(), &fs) == 0) {
        if (request.use == TemporaryBase::Use::Programs && (fs.f_flag & ST_NOEXEC))
            return {QT_TRANSLATE_NOOP("TemporaryBase", "programs may not run here (mounted noexec)"), {}};
        const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (free < request.neededBytes)
            return {QT_TRANSLATE_NOOP("TemporaryBase", "the folder is full (%1 MiB free, %2 MiB needed)"),
                    {baseFreeText(free), baseFreeText(request.neededBytes)}};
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

// Makes the cache fallback: the cache folder only where this user owns the folder above it. Returns the error
// number of the first folder that could not be made (0: none).
int makeCacheFallback(const QString& cache, QStringList* made)
{
    int error = 0;
    const QByteArray nativeCache = QFile::encodeName(cache);
    struct stat above {};
    if (!QFileInfo::exists(cache) && ::lstat(QFile::encodeName(QFileInfo(cache).path()).constData(), &above) == 0
        && S_ISDIR(above.st_mode) && above.st_uid == ::geteuid()) {
        if (::mkdir(nativeCache.constData(), 0700) == 0)
            made->append(cache);
        else
            error = errno;
    }
    const QString own = cache + QLatin1Char('/') + QLatin1String(kSetupFallbackName);
    if (::mkdir(QFile::encodeName(own).constData(), 0700) == 0)
        made->append(own);
    else if (errno != EEXIST && error == 0)
        error = errno;
    return error;
}

} // namespace

QString TemporaryBase::Refusal::text() const
{
    return QStringLiteral("%1: %2").arg(folder, reason ? filled(QLatin1String(reason), details) : callerReason);
}

QString TemporaryBase::Refusal::translated() const
{
    const QString why = reason ? filled(QCoreApplication::translate("TemporaryBase", reason), details) : callerReason;
    return QCoreApplication::translate("TemporaryBase", "%1: %2").arg(folder, why);
}

QStringList TemporaryBase::Choice::translatedRefusals() const
{
    QStringList lines;
    for (const Refusal& refusal : reasons)
        lines << refusal.translated();
    return lines;
}

TemporaryBase::Choice TemporaryBase::choose(const Request& request)
{
    Choice choice;
    const auto refuse = [&](const QString& label, const Why& why, const QString& callerReason = QString()) {
        Refusal refusal{label, why.reason, why.details, callerReason};
        choice.refusals.append(refusal.text());
        choice.reasons.append(refusal);
    };
    // True when the caller passed over `path` (as given or resolved); its reason is then named.
    const auto passed = [&](const QString& label, const QString& path) {
        const auto caller = request.refusedByCaller.constFind(path);
        if (caller == request.refusedByCaller.constEnd())
            return false;
        refuse(label, Why{}, caller.value());
        return true;
    };
    // True when `native` serves; otherwise its refusal is added. `privateFallback` asks for mode 0700;
    // `madeError` is why a fallback that is not there could not be made.
    const auto consider = [&](const QString& label, const QByteArray& native, bool privateFallback, int madeError) {
        const QString given = QFile::decodeName(native);
        if (passed(label, given))
            return false;
        QString canonical;
        struct stat st {};
        const Why why = privateFallback && madeError != 0 && ::lstat(native.constData(), &st) != 0
                            ? Why{QT_TRANSLATE_NOOP("TemporaryBase", "cannot be created (%1)"), {baseErrorText(madeError)}}
                        : privateFallback && !isPrivateBase(native) ? Why{kNotPrivate, {}}
                                                                    : baseRefusal(native, request, &canonical);
        if (why.refuses()) {
            refuse(label, why);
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
    if (consider(QFile::decodeName(temp), temp, false, 0))
        return choice;

    // 2. The user's cache folder, made only now.
    const QString cache = setupCacheFolder();
    if (!cache.isEmpty()) {
        const QString own = cache + QLatin1Char('/') + QLatin1String(kSetupFallbackName);
        if (!request.refusedByCaller.contains(own)) {
            QStringList made;
            const int madeError = makeCacheFallback(cache, &made);
            if (consider(own, QFile::encodeName(own), true, madeError)) {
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
        (void)consider(clean, QFile::encodeName(clean), true, 0);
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
