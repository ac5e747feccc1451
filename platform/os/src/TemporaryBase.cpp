#include "os/TemporaryBase.h"

#include "os/KnownFolders.h"
#include "os/QtRuntimeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// TMPDIR's value as a base: /tmp when empty, without trailing slashes.
QByteArray givenTemporaryFolder(QByteArray temp)
{
    if (temp.isEmpty())
        temp = QByteArrayLiteral("/tmp");
    while (temp.size() > 1 && temp.endsWith('/'))
        temp.chop(1);
    return temp;
}

bool holdsControl(const QByteArray& name)
{
    return std::any_of(name.cbegin(), name.cend(), [](char c) { return (c > 0 && c < 0x20) || c == 0x7f; });
}

const char kControl[] = QT_TRANSLATE_NOOP("TemporaryBase", "its name holds a control character");

// Why no other account could change what the folder `native` names: its name, as given and resolved, and
// every folder above it (pathRefusal). `resolved` gets its resolved path, which alone is used afterwards.
// A name with a control character is never a base: the scripts that get its paths could lose a trailing
// newline of it in a command substitution.
Why folderPathRefusal(const QByteArray& native, QByteArray* resolved)
{
    if (holdsControl(native))
        return {kControl, {}};
    if (native.isEmpty() || native.front() != '/')
        return {QT_TRANSLATE_NOOP("TemporaryBase", "not an absolute path"), {}};
    if (QString::fromUtf8(native).toUtf8() != native || QFile::encodeName(QFile::decodeName(native)) != native)
        return {QT_TRANSLATE_NOOP("TemporaryBase", "its name is not valid UTF-8"), {}};
    char* resolvedPath = ::realpath(native.constData(), nullptr);
    if (!resolvedPath)
        return errno == ENOENT ? Why{QT_TRANSLATE_NOOP("TemporaryBase", "does not exist"), {}}
                               : Why{QT_TRANSLATE_NOOP("TemporaryBase", "cannot be resolved (%1)"), {baseErrorText(errno)}};
    *resolved = QByteArray(resolvedPath);
    std::free(resolvedPath);
    if (holdsControl(*resolved))
        return {kControl, {}};
    const QString canonical = QFile::decodeName(*resolved);
    if (QFile::encodeName(canonical) != *resolved || canonical.toUtf8() != *resolved)
        return {QT_TRANSLATE_NOOP("TemporaryBase", "its name is not valid UTF-8"), {}};
    struct stat st {};
    if (::lstat(resolved->constData(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        return {QT_TRANSLATE_NOOP("TemporaryBase", "not a folder"), {}};
    if (const Why why = pathRefusal(native, false); why.refuses())
        return why;
    return pathRefusal(*resolved, true);
}

// Why `native` cannot serve as a base; `canonical` gets its resolved path, which alone is checked and used:
// whatever the path as given names later, the choice is the folder that was checked.
Why baseRefusal(const QByteArray& native, const TemporaryBase::Request& request, QString* canonical)
{
    QByteArray resolved;
    if (const Why why = folderPathRefusal(native, &resolved); why.refuses())
        return why;
    *canonical = QFile::decodeName(resolved);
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

// A folder that could not be made for the cache fallback, or whose path refused it, with why.
struct MadeRefusal
{
    QString folder;
    Why why;
};

// A descriptor of a folder opened without following a link, closed with the object.
struct FolderDescriptor
{
    explicit FolderDescriptor(int descriptor) : fd(descriptor) {}
    ~FolderDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;
    int fd;
};

int openInnerFolder(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes the cache fallback `cache`/TarsilonSetup, and `cache` itself when it is missing, once the folder they
// go into passed the checks of a base's path: no link or folder of another account on it, none other
// accounts may change. Each is made inside the folder checked before it, through its descriptor, never
// through the path again. `made` gets what was made (resolved), outermost first. An existing fallback is left
// to the base's checks.
MadeRefusal makeCacheFallback(const QString& cache, QStringList* made)
{
    const QByteArray nativeCache = QFile::encodeName(cache);
    const QString own = cache + QLatin1Char('/') + QLatin1String(kSetupFallbackName);
    struct stat st {};
    if (::lstat(QFile::encodeName(own).constData(), &st) == 0)
        return {};
    if (holdsControl(nativeCache))
        return {own, {kControl, {}}};
    const bool cacheMissing = ::lstat(nativeCache.constData(), &st) != 0 && errno == ENOENT;
    const QByteArray above = cacheMissing ? parentOf(nativeCache) : nativeCache;
    QByteArray resolved;
    if (const Why why = folderPathRefusal(above, &resolved); why.refuses())
        return {QFile::decodeName(above), why};
    const auto notMade = [](const QString& folder) {
        return MadeRefusal{folder, {QT_TRANSLATE_NOOP("TemporaryBase", "cannot be created (%1)"), {baseErrorText(errno)}}};
    };
    FolderDescriptor folder(::open(resolved.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) {
        const QString why = baseErrorText(errno);
        return {QFile::decodeName(above), {QT_TRANSLATE_NOOP("TemporaryBase", "cannot be resolved (%1)"), {why}}};
    }
    if (cacheMissing) {
        const QByteArray name = nativeCache.mid(nativeCache.lastIndexOf('/') + 1);
        if (::mkdirat(folder.fd, name.constData(), 0700) != 0)
            return notMade(cache);
        resolved = (resolved == "/" ? QByteArray() : resolved) + '/' + name;
        made->append(QFile::decodeName(resolved));
        const int inner = openInnerFolder(folder.fd, name.constData());
        if (inner < 0)
            return notMade(cache);
        ::close(folder.fd);
        folder.fd = inner;
    }
    if (::mkdirat(folder.fd, kSetupFallbackName, 0700) == 0)
        made->append(QFile::decodeName(resolved + '/' + kSetupFallbackName));
    else if (errno != EEXIST)
        return notMade(own);
    return {};
}

} // namespace

namespace {

// The folder as a refusal shows it: a control character as "?", so that each refusal stays one line.
QString shownFolder(QString folder)
{
    for (QChar& c : folder) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    return folder;
}

} // namespace

QString TemporaryBase::Refusal::text() const
{
    return QStringLiteral("%1: %2").arg(shownFolder(folder), reason ? filled(QLatin1String(reason), details) : callerReason);
}

QString TemporaryBase::Refusal::translated() const
{
    const QString why = reason ? filled(QCoreApplication::translate("TemporaryBase", reason), details) : callerReason;
    return QCoreApplication::translate("TemporaryBase", "%1: %2").arg(shownFolder(folder), why);
}

QStringList TemporaryBase::Choice::translatedRefusals() const
{
    QStringList lines;
    for (const Refusal& refusal : reasons)
        lines << refusal.translated();
    return lines;
}

QByteArray TemporaryBase::closedFolder(const QByteArray& native)
{
    QByteArray resolved;
    return folderPathRefusal(native, &resolved).refuses() ? QByteArray() : resolved;
}

TemporaryBase::Choice TemporaryBase::choose(const Request& request)
{
    return chooseFrom(qgetenv("TMPDIR"), request);
}

TemporaryBase::Choice TemporaryBase::chooseFrom(QByteArray temp, const Request& request)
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
    // True when `native` serves; otherwise its refusal is added. `privateFallback` asks for mode 0700.
    const auto consider = [&](const QString& label, const QByteArray& native, bool privateFallback) {
        const QString given = QFile::decodeName(native);
        if (passed(label, given))
            return false;
        QString canonical;
        const Why why = privateFallback && !holdsControl(native) && !isPrivateBase(native)
                            ? Why{kNotPrivate, {}}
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
    temp = givenTemporaryFolder(temp);
    if (consider(QFile::decodeName(temp), temp, false))
        return choice;

    // 2. The user's cache folder, made only now.
    const QString cache = setupCacheFolder();
    if (!cache.isEmpty()) {
        const QString own = cache + QLatin1Char('/') + QLatin1String(kSetupFallbackName);
        if (!request.refusedByCaller.contains(own)) {
            QStringList made;
            const MadeRefusal failed = request.makeFallback ? makeCacheFallback(cache, &made) : MadeRefusal{};
            if (failed.why.refuses()) {
                refuse(failed.folder, failed.why);
            } else if (consider(own, QFile::encodeName(own), true)) {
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
    // The session's, never the private folder a program of ours gives Qt (it goes with that program).
    const QString runtime = QFile::decodeName(QtRuntimeFolder::userRuntimeFolder());
    if (QDir::isAbsolutePath(runtime)) {
        const QString clean = QDir::cleanPath(runtime);
        (void)consider(clean, QFile::encodeName(clean), true);
    }
    return choice;
}

QByteArray TemporaryBase::lastFallback()
{
    return givenTemporaryFolder(QByteArray());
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

namespace {
// The session's temporary folder, recorded by the first program of ours that chose another.
const char kSessionTemporary[] = "TARSILON_SESSION_TMPDIR";
} // namespace

TemporaryBase::Choice TemporaryBase::sessionBase(bool make, const QMap<QString, QString>& refused)
{
    Request request;
    request.makeFallback = make;
    request.refusedByCaller = refused;
    const QByteArray recorded = qgetenv(kSessionTemporary);
    Choice choice = chooseFrom(recorded.isEmpty() ? qgetenv("TMPDIR") : recorded, request);
    if (!choice.ok()) {
        const QString last = QFile::decodeName(closedFolder(lastFallback()));
        if (!last.isEmpty() && !refused.contains(last))
            choice.path = last;
    }
    return choice;
}

TemporaryBase::Choice TemporaryBase::adopt(const QString& outside)
{
    if (qEnvironmentVariableIsEmpty(kSessionTemporary)) {
        // Only a folder no other account can change: the programs started from here share it.
        const QByteArray session = closedFolder(givenTemporaryFolder(qgetenv("TMPDIR")));
        if (!session.isEmpty())
            qputenv(kSessionTemporary, session);
    }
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
