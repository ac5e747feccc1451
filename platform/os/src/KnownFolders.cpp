/*
 * Resolves the folders the program uses. Per-user locations come from Qt's standard paths, with
 * fallbacks under the home folder. Machine-wide roots can be redirected by environment variables.
 * The home folder is $HOME, or failing that, the password database entry for the effective user.
 * programFilesRoot and sharedDataRoot choose system or per-user locations on
 * Elevation::isElevated. Paths are cleaned with QDir::cleanPath, and an empty string means no
 * folder was found.
 */
#include "os/KnownFolders.h"

#include "os/Elevation.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>
#include <cerrno>

#include <vector>

namespace tarsilon::os {

namespace {

const char kSystemMachineRoot[] = "/var/lib/tarsilon";

QString userFolder(QStandardPaths::StandardLocation location, const char* fallbackName)
{
    // Qt reads $XDG_CONFIG_HOME/user-dirs.dirs, the same table xdg-user-dir reads.
    // Without HOME, Qt would answer "/<name>".
    // White space at a name's ends is part of it: it only makes a blank answer.
    QString path = qEnvironmentVariableIsEmpty("HOME") ? QString() : QStandardPaths::writableLocation(location);
    if (path.trimmed().isEmpty())
        path.clear();
    const QString home = KnownFolders::home();
    // Example: with HOME unset and the password database giving /home/u, downloads() returns
    // /home/u/Downloads.
    if (path.isEmpty() && !home.isEmpty())
        path = QDir(home).filePath(QString::fromLatin1(fallbackName));
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// The home folder the password database gives the effective user, or empty.
QString passwordDatabaseHome()
{
    // sysconf may return -1 when no limit is set, so 16384 bytes is the starting size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The buffer doubles on ERANGE until it reaches 1 MiB. At that size, or on any other error,
    // found stays null and the result is empty.
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A missing or relative pw_dir counts as no home.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return QString();
    return QDir::cleanPath(QFile::decodeName(found->pw_dir));
}

} // namespace

QString KnownFolders::userDataBase()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString KnownFolders::userConfigBase()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString KnownFolders::machineDataRoot()
{
    const QString fromEnv = qEnvironmentVariable("TARSILON_MACHINE_ROOT");
    // A blank variable is ignored; a set one overrides both other choices.
    if (!fromEnv.trimmed().isEmpty())
        return QDir::cleanPath(fromEnv);
    // The system folder is used only if the process may write to it and enter it; otherwise a
    // folder under the per-user data base is used.
    if (::access(kSystemMachineRoot, W_OK | X_OK) == 0)
        return QString::fromLatin1(kSystemMachineRoot);
    const QString base = userDataBase();
    if (base.isEmpty())
        return QString();
    return QDir::cleanPath(base + QStringLiteral("/Tarsilon/machine"));
}

QString KnownFolders::downloads()
{
    return userFolder(QStandardPaths::DownloadLocation, "Downloads");
}

QString KnownFolders::documents()
{
    return userFolder(QStandardPaths::DocumentsLocation, "Documents");
}

QString KnownFolders::desktop()
{
    return userFolder(QStandardPaths::DesktopLocation, "Desktop");
}

QString KnownFolders::home()
{
    const QString fromEnv = qEnvironmentVariable("HOME");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    return passwordDatabaseHome();
}

bool KnownFolders::ensureHomeVariable()
{
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return true;
    const QString home = passwordDatabaseHome();
    // An existing HOME is never changed. Setting it here affects this process, so later Qt path
    // lookups see it.
    return !home.isEmpty() && qputenv("HOME", QFile::encodeName(home));
}

QString KnownFolders::temp()
{
    return QDir::tempPath();
}

QString KnownFolders::systemRoot()
{
    const QString fromEnv = qEnvironmentVariable("TARSILON_SYSTEM_ROOT");
    return fromEnv.trimmed().isEmpty() ? QString() : QDir::cleanPath(fromEnv);
}

QString KnownFolders::programFilesRoot()
{
    if (Elevation::isElevated())
        return QDir::cleanPath(systemRoot() + QStringLiteral("/opt"));
    const QString base = home();
    // Example: home /home/u gives /home/u/.local/opt.
    return base.isEmpty() ? QString() : QDir::cleanPath(base + QStringLiteral("/.local/opt"));
}

QString KnownFolders::sharedDataRoot()
{
    if (Elevation::isElevated())
        return QDir::cleanPath(systemRoot() + QStringLiteral("/usr/local/share"));
    return userDataBase();
}

} // namespace tarsilon::os
